#pragma once

#include "readiness/historyrecord.h"

#include <QDateTime>
#include <QHash>
#include <QMap>
#include <QVector>
#include <optional>

namespace Readiness {

// What the verdicts are made from, for the moment they are made for.
struct LatestResults
{
    // The newest successful result of each type (keyed by result name, e.g.
    // "udpping"), whatever its age, so that an old result is reported as
    // old rather than as never measured. Never one dated after now.
    QHash<QString, HistoryRecord> byType;
    // The successful results of each type in the freshness window before
    // now, newest first. The reader fills it for the types judged by a
    // median, with only the figures that judgement reads
    // (figuresJudgedByMedian). A type missing here falls back to its
    // byType record when that is fresh.
    QHash<QString, QVector<HistoryRecord>> recent;
    QDateTime now;

    // The fresh results of a type, newest first.
    QVector<HistoryRecord> runs(const QString &type) const;
    // The same, by the destination each measured; verdicts never mix them.
    QMap<QString, QVector<HistoryRecord>> runsByDestination(const QString &type) const;
    // The newest fresh result of a type.
    std::optional<HistoryRecord> fresh(const QString &type) const;
};

// Results older than this say little about the line today.
constexpr qint64 freshnessDays = 7;

} // namespace Readiness

namespace Readiness {

struct Verdict;
// The verdict for a question the history cannot answer: says whether the
// test never ran or only long ago ("last measured 10 days ago"), rather than
// guessing.
Verdict withoutFreshData(const QString &id, const QString &title, const QString &testName,
                         const LatestResults &latest, const QString &type);
// The verdict when the test ran but could not reach its test server, so it
// measured nothing about the line: grey, never a fault of the line.
Verdict notMeasured(const QString &id, const QString &title, const QString &testName,
                    const HistoryRecord &newest);
// The worst of one verdict per destination; an unknown one only when no
// destination has a known level.
Verdict worstOf(const QVector<Verdict> &perDestination);

} // namespace Readiness
