#pragma once

#include "platform/icmpecho.h"

#include <QHostAddress>
#include <QMetaType>
#include <QObject>
#include <QThread>

#include <atomic>

namespace ICMP {

// Sends exactly one ICMP echo request, blocking, on a thread of its own, and
// reports the outcome to the main thread by one of its two signals.
class EchoWorker : public QObject
{
    Q_OBJECT

public:
    struct EchoResult
    {
        QHostAddress address; // who answered: the destination or a router
        qint64 rtt = 0;       // milliseconds
        // An echo reply, or a router's error about the request.
        Platform::IcmpEcho::ReplyKind kind = Platform::IcmpEcho::ReplyKind::EchoReply;
    };

    EchoWorker(Platform::IcmpHandle icmpHandle, const QHostAddress &destination, int ttl,
               uint32_t timeout, QObject *parent = nullptr);
    ~EchoWorker() override;

    // Runs one worker on a new thread, its signals delivered to the probe's
    // slots on the probe's thread; worker and thread delete themselves when
    // the echo has been answered or has failed.
    template <typename Probe>
    static void run(Platform::IcmpHandle icmpHandle, const QHostAddress &destination, int ttl,
                    uint32_t timeout, Probe *probe, void (Probe::*failed)(),
                    void (Probe::*succeeded)(ICMP::EchoWorker::EchoResult))
    {
        auto *thread = new QThread;
        auto *worker = new EchoWorker(std::move(icmpHandle), destination, ttl, timeout);
        worker->moveToThread(thread);
        connect(thread, &QThread::finished, worker, &QObject::deleteLater);
        connect(thread, &QThread::finished, thread, &QObject::deleteLater);
        connect(worker, &EchoWorker::probeFailed, probe, failed);
        connect(worker, &EchoWorker::probeFailed, thread, &QThread::quit);
        connect(worker, &EchoWorker::probeSucceeded, probe, succeeded);
        connect(worker, &EchoWorker::probeSucceeded, thread, &QThread::quit);
        thread->start();
        QMetaObject::invokeMethod(worker, &EchoWorker::sendEchoProbe, Qt::QueuedConnection);
    }

    // Workers alive in this process, and the most alive at once since the
    // last reset: for waiting until every echo thread is gone, and for the
    // benchmark's thread count.
    static int activeCount();
    static int peakCount();
    static void resetPeakCount();

public slots:
    void sendEchoProbe();

signals:
    void probeSucceeded(ICMP::EchoWorker::EchoResult result);
    void probeFailed();

private:
    Platform::IcmpHandle icmpHandle;
    QHostAddress destination;
    int ttl;
    uint32_t timeout;
    char requestData = 0;
};

} // namespace ICMP

Q_DECLARE_METATYPE(ICMP::EchoWorker::EchoResult)
