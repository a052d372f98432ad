#include "readiness/emodel.h"

#include <algorithm>
#include <cmath>

namespace Readiness::EModel {

Call call(double oneWayMs, double jitterMs, double lossPercent)
{
    Call call;
    call.mouthToEarDelayMs = mouthToEarDelayMs(oneWayMs);
    call.lateLossPercent = lateLossPercent(jitterMs);
    // A packet is heard when the network delivered it and it came in time.
    const double delivered = 1.0 - std::clamp(lossPercent, 0.0, 100.0) / 100.0;
    call.effectiveLossPercent = 100.0 * (1.0 - delivered * (1.0 - call.lateLossPercent / 100.0));
    call.rating = rating(call.mouthToEarDelayMs, call.effectiveLossPercent);
    call.mos = mosFromRating(call.rating);
    return call;
}

double lateLossPercent(double jitterMs)
{
    if (!(jitterMs > 0.0))
        return 0.0;
    // The upper tail of a normal distribution beyond the buffer.
    return 100.0 * 0.5 * std::erfc(jitterBufferMs / (jitterMs * std::sqrt(2.0)));
}

double mouthToEarDelayMs(double oneWayMs)
{
    return std::max(oneWayMs, 0.0) + jitterBufferMs + packetisationMs;
}

double delayImpairment(double delayMs)
{
    double impairment = 0.024 * delayMs;
    if (delayMs > delayKneeMs)
        impairment += 0.11 * (delayMs - delayKneeMs);
    return impairment;
}

double lossImpairment(double lossPercent)
{
    const double equipmentImpairment = 0.0;
    const double loss = std::max(lossPercent, 0.0);
    return equipmentImpairment +
           (95.0 - equipmentImpairment) * loss / (loss + packetLossRobustness);
}

double rating(double delayMs, double lossPercent)
{
    return basicRating - delayImpairment(delayMs) - lossImpairment(lossPercent);
}

double mosFromRating(double r)
{
    if (r <= 0.0)
        return 1.0;
    if (r >= 100.0)
        return 4.5;
    return 1.0 + 0.035 * r + r * (r - 60.0) * (100.0 - r) * 7.0e-6;
}

} // namespace Readiness::EModel
