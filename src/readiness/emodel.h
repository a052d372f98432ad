#pragma once

namespace Readiness {

// The ITU-T G.107 E-model in its simplified form for network planning
// without a listening test. What it assumes, and what every verdict built on
// it therefore assumes too:
// - G.711 with packet-loss concealment: equipment impairment Ie = 0 and
//   packet-loss robustness Bpl = 25.1, G.113 Appendix I's value for G.711
//   with its Appendix I concealment. That value was tabled with 10 ms
//   packets; the probe's streams (and the phones) send 20 ms packets, for
//   which we found no separately tabled random-loss value, so 25.1 is used
//   for them too: a lost 20 ms packet takes two of the concealment's 10 ms
//   frames, so real impairment may be slightly higher.
// - random, not bursty, loss (BurstR = 1);
// - echo controlled at both ends (talker echo loss high enough that only
//   the pure delay impairment counts), every other G.107 default.
namespace EModel {

constexpr double basicRating = 93.2; // R with every default and no impairment
constexpr double delayKneeMs = 177.3;
constexpr double packetLossRobustness = 25.1;
constexpr double packetisationMs = 20.0;
// A fixed jitter buffer: every packet is played this long after its nominal
// arrival, and one that arrives later than that is discarded, which the
// listener hears as a lost packet.
constexpr double jitterBufferMs = 60.0;

// What one direction of a call hears, from the network's figures.
struct Call
{
    double mouthToEarDelayMs = 0.0;
    double lateLossPercent = 0.0; // discarded by the jitter buffer
    double effectiveLossPercent = 0.0;
    double rating = 0.0;
    double mos = 1.0;
};

// oneWayMs: the network's one-way delay; jitterMs: taken as the standard
// deviation of the packets' delay, normally distributed; lossPercent: the
// network's random loss.
Call call(double oneWayMs, double jitterMs, double lossPercent);

// Share of packets (percent) later than the jitter buffer allows.
double lateLossPercent(double jitterMs);
// Mouth-to-ear delay of one direction: the network's one-way delay, the
// jitter buffer and one packet.
double mouthToEarDelayMs(double oneWayMs);
// Id: grows slowly up to the knee, where conversation starts to suffer.
double delayImpairment(double delayMs);
// Ie,eff for a loss given in percent.
double lossImpairment(double lossPercent);
double rating(double delayMs, double lossPercent);
double mosFromRating(double r);

} // namespace EModel
} // namespace Readiness
