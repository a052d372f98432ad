#pragma once

#include "readiness/latestresults.h"
#include "readiness/verdict.h"

namespace Readiness {

// Loss and round trip on the way to the provider, from UDP ping and ICMP
// ping, whichever is worse.
Verdict pathQuality(const LatestResults &latest);

} // namespace Readiness
