#pragma once

#include <QHostAddress>

#include <functional>

// What one echo with a limited TTL found on the way to the probe: the router
// that answered (null when none did) and the round trip in ms.
struct HopAnswer
{
    QHostAddress router;
    qint64 roundTrip = -1;
};

// Sends one echo towards target with the given TTL and calls done with what
// came back, on the server's thread; it may also never call it. The server
// owns no ICMP of its own: it is handed a prober.
using HopProber = std::function<void(const QHostAddress &target, int ttl,
                                     std::function<void(const HopAnswer &)> done)>;

// For a server that may not send ICMP: every hop comes back unanswered.
HopProber unansweredHopProber();
