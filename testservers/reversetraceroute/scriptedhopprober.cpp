/*
 * Answers hops from a fixed list of routers, with no network traffic.
 */
#include "scriptedhopprober.h"

#include <QTimer>

ScriptedHopProber::ScriptedHopProber(QList<QHostAddress> routers, qint64 roundTrip)
    : routers(std::move(routers)), roundTrip(roundTrip)
{
}

HopProber ScriptedHopProber::prober() const
{
    // The settings are copied into the prober, so it may outlive this object and does not see
    // later changes to it.
    return [path = routers, rtt = roundTrip, silent = silent, delays = delays](
               const QHostAddress &target, int ttl, std::function<void(const HopAnswer &)> done) {
        if (silent.contains(ttl))
            return;
        HopAnswer answer;
        // With two routers and 5 ms, TTL 2 gives the second router at 10 ms and TTL 3 the target
        // at 15 ms.
        answer.router = ttl <= path.size() ? path.at(ttl - 1) : target;
        answer.roundTrip = rtt * ttl;
        const int delay = delays.value(ttl, 0);
        if (delay > 0)
            QTimer::singleShot(delay, [done, answer] { done(answer); });
        else
            done(answer);
    };
}
