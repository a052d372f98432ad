#pragma once

#include "readiness/latestresults.h"
#include "readiness/verdict.h"

namespace Readiness {

enum class Direction { Up, Down };

// Call quality of one direction from the newest UDP stream (loss, jitter)
// and UDP ping (round trip) through the E-model.
Verdict callQuality(Direction direction, const LatestResults &latest);

} // namespace Readiness
