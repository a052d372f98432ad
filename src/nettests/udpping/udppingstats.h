#pragma once

#include <QHostAddress>
#include <QJsonObject>
#include <QString>

// Round-trip statistics of a UDP ping, kept in 32-bit floats as the results
// have always been computed, so figures stay comparable across versions.
struct UDPPingStats
{
    float average = 0;
    float standardDeviation = 0;
    qint32 minimum = 2147483647;
    qint32 maximum = -2147483648;
    qint32 lost = 0;

    // Feed every probe in sending order: a round trip below 0 is a loss.
    void add(qint64 roundTrip);
    // After the last probe; total is the number of probes fed.
    void complete(int total);

    QJsonObject toJson(const QHostAddress &destination, quint16 port, int transmitted) const;
    QString text(const QHostAddress &destination, quint16 port, int transmitted) const;

private:
    // Welford's running variance.
    float m2 = 0;
    int received = 0;
};
