#include "nettests/icmpping/winapiprobe.h"

#include <QtDebug>

namespace ICMPPing {

WinAPIProbe::WinAPIProbe(Platform::IcmpHandle icmpHandle, const QHostAddress &destination, int ttl,
                         int timeout, QObject *parent)
    : QObject(parent), icmpHandle(std::move(icmpHandle)), destination(destination), ttl(ttl),
      timeout(timeout)
{
}

void WinAPIProbe::sendProbe()
{
    qDebug().noquote() << "Sending WinAPI Ping probe: Destination:" << destination.toString();
    ICMP::EchoWorker::run(icmpHandle, destination, ttl, uint32_t(timeout), this,
                          &WinAPIProbe::handleProbeFailed, &WinAPIProbe::handleProbeSucceeded);
}

void WinAPIProbe::handleProbeFailed()
{
    finished = true;
    emit probeFinished();
}

void WinAPIProbe::handleProbeSucceeded(ICMP::EchoWorker::EchoResult result)
{
    finished = true;
    // A router's "unreachable" about the request is an answer, but not a
    // reply from the destination.
    received = result.kind == Platform::IcmpEcho::ReplyKind::EchoReply;
    rtt = result.rtt;
    qDebug().noquote() << QStringLiteral("Received ICMP Ping reply from: %1 (rtt: %2 ms)")
                              .arg(destination.toString())
                              .arg(rtt);
    emit probeFinished();
}

} // namespace ICMPPing
