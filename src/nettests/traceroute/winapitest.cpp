#include "nettests/traceroute/winapitest.h"

#include <QJsonArray>
#include <QtDebug>

#include <algorithm>

namespace Traceroute {

WinAPITest::WinAPITest(Platform::IcmpHandle icmpHandle, const QHostAddress &destination,
                       int maxHops, int timeout, QUuid testCode, QObject *parent)
    : QObject(parent), destination(destination), maxHops(maxHops), testCode(testCode),
      timeout(timeout), timeoutTimer(new QTimer(this)), icmpHandle(std::move(icmpHandle))
{
    qDebug().noquote() << "Starting Traceroute with WinAPI probes. Destination:"
                       << destination.toString();
    timeoutTimer->setSingleShot(true);
    timeoutTimer->setInterval(timeout);
    connect(timeoutTimer, &QTimer::timeout, this, &WinAPITest::handleTimeout);
}

void WinAPITest::sendNextProbe()
{
    if (sentCount >= maxHops)
        return;
    ++sentCount;
    auto probe = std::make_shared<WinAPIProbe>(icmpHandle, destination, sentCount, timeout);
    probes.insert(sentCount, probe);
    connect(probe.get(), &WinAPIProbe::probeFinished, this, &WinAPITest::handleProbeFinished);
    probe->sendProbe();
    if (sentCount == maxHops)
        timeoutTimer->start();
}

void WinAPITest::handleProbeFinished()
{
    const bool allFinished =
        std::all_of(probes.cbegin(), probes.cend(), [](const auto &p) { return p->isFinished(); });
    if (probes.size() < maxHops || !allFinished)
        return;
    qDebug().noquote() << "Traceroute finished for:" << destination.toString();
    emit tracerouteFinished(destination);
}

void WinAPITest::handleTimeout()
{
    emit tracerouteFinished(destination);
}

void WinAPITest::buildResult(QJsonObject &data) const
{
    QJsonArray nodes;
    for (const auto &probe : probes) {
        QJsonObject node;
        probe->toJson(node);
        nodes.append(node);
        if (probe->address() == destination)
            break;
    }
    data.insert(QStringLiteral("destination"), destination.toString());
    data.insert(QStringLiteral("nodes"), nodes);
    data.insert(QStringLiteral("nodes_count"), nodes.size());
    data.insert(QStringLiteral("protocol"), QStringLiteral("ICMP"));
}

QString WinAPITest::tracerouteText() const
{
    QString text;
    for (const auto &probe : probes) {
        const QString address = probe->addressText();
        const QString name = probe->hostName();
        text += QStringLiteral("%1 %2 (%3) %4 ms\n")
                    .arg(probe->probeDepth())
                    .arg(name.isEmpty() ? address : name, address)
                    .arg(probe->roundTripTime());
    }
    return text;
}

} // namespace Traceroute
