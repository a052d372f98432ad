#include "phasestats.h"

#include <algorithm>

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
