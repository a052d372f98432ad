#include "api/verdictrefresher.h"

#include "api/probereadiness.h"
#include "storage/probestore.h"
#include "storage/verdictstore.h"

#include <QSet>

namespace Cloud {

int VerdictRefresher::refresh(qint64 nowMs)
{
    // The first round after a start leaves what was posted before it to the
    // recheck of stale levels, so that it never reads the whole history.
    const qint64 since = (lastRoundMs ? lastRoundMs : nowMs - recheckAfterMs) - overlapMs;
    lastRoundMs = nowMs;
    QSet<QString> codes;
    for (const QString &code : store.postedSince(since, 10 * batch))
        codes.insert(code);
    for (const QString &code : store.checkedBefore(nowMs - recheckAfterMs, batch))
        codes.insert(code);
    int done = 0;
    for (const QString &code : qAsConst(codes)) {
        const auto rank = ProbeStore::rankOfLevel(readiness.worstOf(code, nowMs));
        if (store.setWorst(code, rank.value_or(0), nowMs))
            ++done;
    }
    return done;
}

} // namespace Cloud
