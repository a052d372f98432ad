#pragma once

#include <QtGlobal>

namespace Cloud {

class ProbeReadiness;
class VerdictStore;

// Keeps each probe's worst readiness level in the database fresh for the
// fleet's sorting and filtering, away from the path results come in on:
// each round works out the probes that posted since the last round, and a
// batch of those not worked out for a while, since verdicts also change as
// results grow old without any new post.
class VerdictRefresher
{
public:
    VerdictRefresher(VerdictStore &store, ProbeReadiness &readiness)
        : store(store), readiness(readiness)
    {
    }

    // One round; answers how many probes it worked out.
    int refresh(qint64 nowMs);

    // A result commits a little after the time it is stamped with, so each
    // round looks back this far before the last one began.
    static constexpr qint64 overlapMs = 60 * 1000;
    static constexpr qint64 recheckAfterMs = 3600 * 1000;
    static constexpr int batch = 500;

private:
    VerdictStore &store;
    ProbeReadiness &readiness;
    qint64 lastRoundMs = 0;
};

} // namespace Cloud
