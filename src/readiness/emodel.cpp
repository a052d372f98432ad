#include "readiness/emodel.h"

#include <algorithm>

namespace Readiness::EModel {

double mouthToEarDelayMs(double roundTripMs, double jitterMs)
{
    const double jitterBuffer = std::max(2.0 * jitterMs, minimumJitterBufferMs);
    return roundTripMs / 2.0 + jitterBuffer + packetisationMs;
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
