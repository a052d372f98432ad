#pragma once

#include "readiness/latestresults.h"
#include "readiness/verdict.h"

namespace Readiness {

// Whether a SIP ALG on the router rewrites the signalling.
Verdict sipAlgCheck(const LatestResults &latest);

} // namespace Readiness
