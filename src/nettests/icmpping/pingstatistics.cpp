#include "nettests/icmpping/pingstatistics.h"

#include <QtDebug>

#include <cmath>
#include <limits>

namespace ICMPPing {

PingStatistics PingStatistics::compute(const QVector<Sample> &samples,
                                       const QHostAddress &destination)
{
    PingStatistics statistics;
    statistics.rttMin = std::numeric_limits<int32_t>::max();
    statistics.rttMax = std::numeric_limits<int32_t>::min();
    // Welford's running mean and squared-deviation sum.
    float mean = 0;
    float squaredDeviations = 0;
    int received = 0;
    for (int i = 0; i < samples.size(); ++i) {
        const Sample &sample = samples.at(i);
        if (!sample.received) {
            qDebug().noquote() << QStringLiteral(" Lost packet, sequence: %1 for: %2")
                                      .arg(i + 1)
                                      .arg(destination.toString());
            ++statistics.lost;
            continue;
        }
        ++received;
        const float x = float(sample.rtt);
        const float oldMean = mean;
        mean = mean + (x - mean) / float(received);
        squaredDeviations += (x - oldMean) * (x - mean);
        statistics.rttMin = std::min(statistics.rttMin, int32_t(sample.rtt));
        statistics.rttMax = std::max(statistics.rttMax, int32_t(sample.rtt));
    }
    statistics.rttAvg = mean;
    statistics.rttStddev = received > 1 ? std::sqrt(squaredDeviations / float(received - 1)) : 0;
    if (statistics.lost == samples.size()) {
        statistics.rttMin = 0;
        statistics.rttMax = 0;
        statistics.rttAvg = 0;
        statistics.rttStddev = 0;
    }
    return statistics;
}

} // namespace ICMPPing
