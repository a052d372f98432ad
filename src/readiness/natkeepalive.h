#pragma once

#include "readiness/latestresults.h"
#include "readiness/verdict.h"

namespace Readiness {

// How often phones behind this router must refresh their UDP mappings, from
// the NAT binding timeout (0..32 s, where 32 means "at least 32 s").
Verdict natKeepalive(const LatestResults &latest);

} // namespace Readiness
