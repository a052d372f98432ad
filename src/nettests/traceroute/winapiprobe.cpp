#include "nettests/traceroute/winapiprobe.h"

#include <QtDebug>

namespace Traceroute {

WinAPIProbe::WinAPIProbe(Platform::IcmpHandle icmpHandle, const QHostAddress &destination,
                         int depth, int timeout, QObject *parent)
    : QObject(parent), icmpHandle(std::move(icmpHandle)), destination(destination), depth(depth),
      timeout(timeout)
{
    // An empty result with the unknown-error code marks the lookup as not
    // finished.
    hostInfo.setError(QHostInfo::UnknownError);
}

void WinAPIProbe::sendProbe()
{
    qDebug().noquote() << "Sending WinAPI probe: Destination:" << destination.toString()
                       << "depth:" << depth;
    ICMP::EchoWorker::run(icmpHandle, destination, depth, uint32_t(timeout), this,
                          &WinAPIProbe::handleProbeFailed, &WinAPIProbe::handleProbeSucceeded);
}

void WinAPIProbe::nodeHostLookupFinished(QHostInfo host)
{
    hostInfo = host;
}

void WinAPIProbe::handleProbeFailed()
{
    finished = true;
    emit probeFinished();
}

void WinAPIProbe::handleProbeSucceeded(ICMP::EchoWorker::EchoResult result)
{
    nodeAddress = result.address;
    rtt = result.rtt;
    QHostInfo::lookupHost(nodeAddress.toString(), this, SLOT(nodeHostLookupFinished(QHostInfo)));
    attained = true;
    finished = true;
    qDebug().noquote() << QStringLiteral("Received ICMP reply from: %1 (destination: %2 depth: %3)")
                              .arg(addressText(), destination.toString())
                              .arg(depth);
    emit probeFinished();
}

QString WinAPIProbe::addressText() const
{
    return nodeAddress.isNull() ? QStringLiteral("*") : nodeAddress.toString();
}

QString WinAPIProbe::hostName() const
{
    if (hostInfo.error() != QHostInfo::NoError)
        return QString();
    return hostInfo.hostName();
}

void WinAPIProbe::toJson(QJsonObject &node) const
{
    const QString name = hostName();
    node.insert(QStringLiteral("node_address"), addressText());
    node.insert(QStringLiteral("node_hostname"), name.isEmpty() ? QStringLiteral("*") : name);
    node.insert(QStringLiteral("attained"), attained);
    node.insert(QStringLiteral("rtt"), rtt);
    node.insert(QStringLiteral("depth"), depth);
}

} // namespace Traceroute
