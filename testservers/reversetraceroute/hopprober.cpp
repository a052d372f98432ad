/*
 * Supplies a prober that sends nothing and reports no router before returning.
 */
#include "hopprober.h"

HopProber unansweredHopProber()
{
    return [](const QHostAddress &, int, std::function<void(const HopAnswer &)> done) {
        done(HopAnswer());
    };
}
