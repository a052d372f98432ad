#pragma once

#include <QHostAddress>
#include <QVector>

#include <cstdint>

namespace ICMPPing {

// Round-trip statistics of one ping test, computed from its probes in sending
// order.
struct PingStatistics
{
    struct Sample
    {
        bool received = false;
        qint64 rtt = 0; // milliseconds
    };

    float rttAvg = 0;
    float rttStddev = 0;
    int32_t rttMin = 0;
    int32_t rttMax = 0;
    int32_t lost = 0;

    // A probe counts as received when its reply arrived, however fast: on a
    // local network every reply is measured at 0 ms. Lost probes are logged
    // with their 1-based sequence and the destination.
    static PingStatistics compute(const QVector<Sample> &samples, const QHostAddress &destination);
};

} // namespace ICMPPing
