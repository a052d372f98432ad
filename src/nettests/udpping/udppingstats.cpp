#include "udppingstats.h"

#include <QJsonValue>

#include <cmath>

void UDPPingStats::add(qint64 roundTrip)
{
    if (roundTrip < 0) {
        ++lost;
        return;
    }
    const float x = float(roundTrip);
    ++received;
    const float delta = x - average;
    average = average + delta / float(received);
    m2 = m2 + (x - average) * delta;
    minimum = qMin(minimum, qint32(roundTrip));
    maximum = qMax(maximum, qint32(roundTrip));
}

void UDPPingStats::complete(int total)
{
    if (received > 1)
        standardDeviation = std::sqrt(m2 / float(received - 1));
    if (lost == total) {
        minimum = 0;
        maximum = 0;
        average = 0;
        standardDeviation = 0;
    }
}

QJsonObject UDPPingStats::toJson(const QHostAddress &destination, quint16 port,
                                 int transmitted) const
{
    // With nothing sent the ratio is 0/0; JSON text carries the NaN as null.
    const double lossRatio = double(lost) / double(transmitted);
    return QJsonObject{
        {QStringLiteral("destination"), destination.toString()},
        {QStringLiteral("port"), int(port)},
        {QStringLiteral("transmitted_count"), transmitted},
        {QStringLiteral("received_count"), transmitted - lost},
        {QStringLiteral("loss_ratio"), lossRatio},
        {QStringLiteral("rtt_min"), minimum},
        {QStringLiteral("rtt_avg"), double(average)},
        {QStringLiteral("rtt_max"), maximum},
        {QStringLiteral("rtt_stddev"), double(standardDeviation)},
    };
}

QString UDPPingStats::text(const QHostAddress &destination, quint16 port, int transmitted) const
{
    const double lossPercent = double(lost) / double(transmitted) * 100;
    return QStringLiteral("--- %1:%2 ping statistics ---\n"
                          "%3 packets transmitted, %4 packets received, %5 packet loss\n"
                          "round-trip min/avg/max/stddev = %6/%7/%8/%9 ms")
        .arg(destination.toString(), QString::number(port), QString::number(transmitted),
             QString::number(transmitted - lost), QString::number(lossPercent, 'g', 6),
             QString::number(minimum), QString::number(double(average), 'g', 6),
             QString::number(maximum), QString::number(double(standardDeviation), 'g', 6));
}
