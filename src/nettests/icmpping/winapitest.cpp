#include "nettests/icmpping/winapitest.h"

#include "nettests/icmpping/pingstatistics.h"

#include <QtDebug>

#include <algorithm>

namespace ICMPPing {

WinAPITest::WinAPITest(Platform::IcmpHandle icmpHandle, const QHostAddress &destination,
                       int probeCount, int interval, int timeout, int ttl, QUuid testCode,
                       uint16_t identifier, QObject *parent)
    : QObject(parent), icmpHandle(std::move(icmpHandle)), destination(destination),
      probeCount(probeCount), sendTimer(new QTimer(this)), timeoutTimer(new QTimer(this)),
      timeout(timeout), ttl(ttl), testCode(testCode), identifier(identifier)
{
    sendTimer->setTimerType(Qt::PreciseTimer);
    sendTimer->setInterval(interval);
    timeoutTimer->setSingleShot(true);
    timeoutTimer->setInterval(timeout);
    connect(sendTimer, &QTimer::timeout, this, &WinAPITest::sendPingProbe);
    connect(timeoutTimer, &QTimer::timeout, this, &WinAPITest::handleTimeout);
}

bool WinAPITest::start()
{
    probes.clear();
    sendTimer->start();
    return true;
}

void WinAPITest::sendPingProbe()
{
    auto probe = std::make_shared<WinAPIProbe>(icmpHandle, destination, ttl, timeout);
    connect(probe.get(), &WinAPIProbe::probeFinished, this, &WinAPITest::handleProbeFinished);
    probe->sendProbe();
    probes.append(probe);
    if (probes.size() >= probeCount) {
        sendTimer->stop();
        timeoutTimer->start();
    }
}

void WinAPITest::handleProbeFinished()
{
    const bool allFinished =
        std::all_of(probes.cbegin(), probes.cend(), [](const auto &p) { return p->isFinished(); });
    if (probes.size() < probeCount || !allFinished)
        return;
    qDebug().noquote() << "ICMP Ping finished for:" << destination.toString();
    emit icmpPingFinished(testCode, identifier, buildResult());
}

void WinAPITest::handleTimeout()
{
    qDebug().noquote() << "ICMP Ping timed out for:" << destination.toString();
    emit icmpPingFinished(testCode, identifier, buildResult());
}

QJsonObject WinAPITest::buildResult() const
{
    QVector<PingStatistics::Sample> samples;
    samples.reserve(probes.size());
    for (const auto &probe : probes)
        samples.append({probe->isReceived(), probe->roundTripTime()});
    const PingStatistics statistics = PingStatistics::compute(samples, destination);

    const int transmitted = probes.size();
    QJsonObject data;
    data.insert(QStringLiteral("destination"), destination.toString());
    data.insert(QStringLiteral("transmitted_count"), transmitted);
    data.insert(QStringLiteral("received_count"), transmitted - statistics.lost);
    data.insert(QStringLiteral("loss_ratio"),
                transmitted ? double(statistics.lost) / double(transmitted) : 0.0);
    data.insert(QStringLiteral("rtt_min"), statistics.rttMin);
    data.insert(QStringLiteral("rtt_avg"), double(statistics.rttAvg));
    data.insert(QStringLiteral("rtt_max"), statistics.rttMax);
    data.insert(QStringLiteral("rtt_stddev"), double(statistics.rttStddev));
    return data;
}

} // namespace ICMPPing
