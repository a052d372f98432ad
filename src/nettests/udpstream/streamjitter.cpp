#include "streamjitter.h"

#include <cmath>
#include <iterator>
#include <limits>

double interArrivalJitter(const QMap<quint16, qint64> &arrivals)
{
    // Two differences at least, so three packets.
    if (arrivals.size() < 3)
        return std::numeric_limits<double>::quiet_NaN();

    qint64 n = 0;
    double mean = 0.0;
    double m2 = 0.0;
    auto previous = arrivals.constBegin();
    for (auto it = std::next(previous); it != arrivals.constEnd(); ++it) {
        // Whole units per sequence step, truncated toward zero, as the
        // figures have always been computed.
        const qint64 d = (it.value() - previous.value()) / qint64(it.key() - previous.key());
        ++n;
        const double delta = double(d) - mean;
        mean += delta / double(n);
        m2 += delta * (double(d) - mean);
        previous = it;
    }
    return std::sqrt(m2 / double(n - 1));
}
