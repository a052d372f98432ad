#pragma once

#include "readiness/latestresults.h"
#include "readiness/verdict.h"

namespace Readiness {

// One G.711 call in one direction with 20 ms packets: 160 bytes of voice
// plus RTP (12), UDP (8), IPv4 (20) and Ethernet framing with preamble and
// gap (38) is 238 bytes 50 times a second, 95.2 kbit/s on the wire; without
// preamble and inter-frame gap (the usual planning figure) 218 bytes, 87.2.
constexpr double kbitPerCall = 87.2;
// Headroom left for everything else on the line.
constexpr double usableShare = 0.8;

// Concurrent calls the line carries: the smaller of what the bandwidth test
// and the NAT binding stress test (two bindings per call, RTP and RTCP) allow.
Verdict callCapacity(const LatestResults &latest);

} // namespace Readiness
