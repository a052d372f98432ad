#pragma once

#include "readiness/latestresults.h"
#include "readiness/verdict.h"

namespace Readiness {

enum class Direction { Up, Down };

// Call quality of one direction through the E-model, per destination from
// the medians of the last days' UDP streams (loss, jitter) and UDP pings
// (round trip) to it; the worst destination decides.
Verdict callQuality(Direction direction, const LatestResults &latest);

// What every E-model verdict assumes, for the verdict's basis.
QString eModelBasis();
// The sentence when a destination answered none of the UDP pings.
QString noPingRepliesSentence(double transmitted);

} // namespace Readiness
