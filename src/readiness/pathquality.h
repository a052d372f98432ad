#pragma once

#include "readiness/latestresults.h"
#include "readiness/verdict.h"

namespace Readiness {

// The network path to the provider as a call would use it, from UDP ping
// and ICMP ping, whichever is worse: the same E-model, jitter buffer and
// bands as call quality, on the pings' one-way delay (half the round trip),
// loss and round-trip spread, so that the two verdicts agree on the same
// figures.
Verdict pathQuality(const LatestResults &latest);

} // namespace Readiness
