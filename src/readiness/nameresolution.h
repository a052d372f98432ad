#pragma once

#include "readiness/latestresults.h"
#include "readiness/verdict.h"

namespace Readiness {

// Whether the names the phones need resolve: the SRV record through the
// system's resolver and the A record through each configured server.
Verdict nameResolution(const LatestResults &latest);

} // namespace Readiness
