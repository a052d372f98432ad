#pragma once

#include "readiness/historyrecord.h"

#include <QDateTime>
#include <QHash>
#include <optional>

namespace Readiness {

// The newest usable result of each test type (keyed by result name, e.g.
// "udpping") and the moment the verdicts are made for, which decides what
// counts as fresh.
struct LatestResults
{
    QHash<QString, HistoryRecord> byType;
    QDateTime now;

    // The record of a type when it is no older than the freshness limit.
    std::optional<HistoryRecord> fresh(const QString &type) const;
};

// Results older than this say little about the line today.
constexpr qint64 freshnessDays = 7;

} // namespace Readiness

namespace Readiness {

struct Verdict;
// The verdict for a question the history cannot answer: says whether the
// test never ran or only long ago, rather than guessing.
Verdict withoutFreshData(const QString &id, const QString &title, const QString &testName,
                         const LatestResults &latest, const QString &type);

} // namespace Readiness
