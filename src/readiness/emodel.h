#pragma once

namespace Readiness {

// The ITU-T G.107 E-model in its simplified form for G.711 with packet-loss
// concealment (equipment impairment Ie = 0, packet-loss robustness
// Bpl = 25.1, random loss), as used for network planning without a
// listening test.
namespace EModel {

constexpr double basicRating = 93.2; // R with every default and no impairment
constexpr double delayKneeMs = 177.3;
constexpr double packetLossRobustness = 25.1;
constexpr double packetisationMs = 20.0;
constexpr double minimumJitterBufferMs = 20.0;

// Mouth-to-ear delay of one direction: half the round trip, a jitter buffer
// of twice the jitter (at least 20 ms) and one 20 ms packet.
double mouthToEarDelayMs(double roundTripMs, double jitterMs);
// Id: grows slowly up to the knee, where conversation starts to suffer.
double delayImpairment(double delayMs);
// Ie,eff for a loss given in percent.
double lossImpairment(double lossPercent);
double rating(double delayMs, double lossPercent);
double mosFromRating(double r);

} // namespace EModel
} // namespace Readiness
