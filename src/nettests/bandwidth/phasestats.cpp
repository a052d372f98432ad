#include "phasestats.h"

#include <algorithm>
#include <cmath>

quint32 PhaseStats::windowRate(quint64 windowBytes, float seconds)
{
    const float rate = float(windowBytes) / seconds;
    // 2^32 is the first float past the range; NaN fails every comparison.
    if (!(rate >= 0))
        return 0;
    if (rate >= 4294967296.0f)
        return NoSample - 1;
    return std::min(quint32(rate), NoSample - 1);
}

void PhaseStats::addUpstreamSample(quint32 bytesPerSecond)
{
    upstreamMinimum = std::min(upstreamMinimum, bytesPerSecond);
    upstreamMaximum = std::max(upstreamMaximum, bytesPerSecond);
}

void PhaseStats::addDownstreamSample(quint32 bytesPerSecond)
{
    downstreamMinimum = std::min(downstreamMinimum, bytesPerSecond);
    downstreamMaximum = std::max(downstreamMaximum, bytesPerSecond);
}
