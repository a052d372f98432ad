#include "nettests/icmp/echoworker.h"

#include <QtDebug>

namespace ICMP {

namespace {
std::atomic<int> active{0};
std::atomic<int> peak{0};
} // namespace

EchoWorker::EchoWorker(Platform::IcmpHandle icmpHandle, const QHostAddress &destination, int ttl,
                       uint32_t timeout, QObject *parent)
    : QObject(parent), icmpHandle(std::move(icmpHandle)), destination(destination), ttl(ttl),
      timeout(timeout)
{
    qRegisterMetaType<ICMP::EchoWorker::EchoResult>("EchoResult");
    qRegisterMetaType<ICMP::EchoWorker::EchoResult>();
    const int now = ++active;
    int highest = peak.load();
    while (now > highest && !peak.compare_exchange_weak(highest, now)) {
    }
}

EchoWorker::~EchoWorker()
{
    --active;
}

int EchoWorker::activeCount()
{
    return active.load();
}

int EchoWorker::peakCount()
{
    return peak.load();
}

void EchoWorker::resetPeakCount()
{
    peak.store(active.load());
}

void EchoWorker::sendEchoProbe()
{
    if (!icmpHandle) {
        // Fails like any echo: later, from the event loop.
        QMetaObject::invokeMethod(
            this, [this] { finish(false, {}, Platform::IcmpEcho::InvalidHandle); },
            Qt::QueuedConnection);
        return;
    }
    // Only IPv4 text gives an address; anything else is sent nowhere and fails.
    const QHostAddress target(destination.toString());
    // The handle lives as long as this worker, which lives until the
    // completion has run.
    icmpHandle->send(target, ttl, timeout,
                     [this](bool answered, const Platform::IcmpEcho::Reply &reply, int error) {
                         finish(answered, reply, error);
                     });
}

void EchoWorker::finish(bool answered, const Platform::IcmpEcho::Reply &reply, int error)
{
    deleteLater();
    if (answered) {
        emit probeSucceeded({reply.address, reply.rtt, reply.kind});
        return;
    }
    if (error != Platform::IcmpEcho::TimedOut)
        qWarning().noquote() << QStringLiteral("TracerouteWinAPINode::sendProbe: Error sending "
                                               "probe (IcmpSendEcho2 failed with code %1): %2 %3")
                                    .arg(error)
                                    .arg(destination.toString())
                                    .arg(ttl);
    emit probeFailed();
}

} // namespace ICMP
