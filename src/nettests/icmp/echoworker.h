#pragma once

#include "platform/icmpecho.h"

#include <QHostAddress>
#include <QMetaType>
#include <QObject>

namespace ICMP {

// Sends exactly one ICMP echo request and reports the outcome by one of its
// two signals. The echo waits on the event loop, not on a thread: a test to a
// silent host keeps up to fifty echoes outstanding, and a thread for each
// would exceed the service's task limit together with the name lookups.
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

    // Runs one worker, its signals delivered to the probe's slots by queued
    // calls, as from the thread the echo once had: a probe that has gone
    // in the meantime gets nothing. The worker deletes itself when the echo
    // has been answered or has failed.
    template <typename Probe>
    static void run(Platform::IcmpHandle icmpHandle, const QHostAddress &destination, int ttl,
                    uint32_t timeout, Probe *probe, void (Probe::*failed)(),
                    void (Probe::*succeeded)(ICMP::EchoWorker::EchoResult))
    {
        auto *worker = new EchoWorker(std::move(icmpHandle), destination, ttl, timeout);
        connect(worker, &EchoWorker::probeFailed, probe, failed, Qt::QueuedConnection);
        connect(worker, &EchoWorker::probeSucceeded, probe, succeeded, Qt::QueuedConnection);
        worker->sendEchoProbe();
    }

    // Workers alive in this process, and the most alive at once since the
    // last reset: for waiting until every echo is over, and for the
    // benchmark's count of outstanding echoes.
    static int activeCount();
    static int peakCount();
    static void resetPeakCount();

public slots:
    void sendEchoProbe();

signals:
    void probeSucceeded(ICMP::EchoWorker::EchoResult result);
    void probeFailed();

private:
    void finish(bool answered, const Platform::IcmpEcho::Reply &reply, int error);

    Platform::IcmpHandle icmpHandle;
    QHostAddress destination;
    int ttl;
    uint32_t timeout;
    char requestData = 0;
};

} // namespace ICMP

Q_DECLARE_METATYPE(ICMP::EchoWorker::EchoResult)
