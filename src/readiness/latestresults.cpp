#include "readiness/latestresults.h"

namespace Readiness {

std::optional<HistoryRecord> LatestResults::fresh(const QString &type) const
{
    const auto found = byType.constFind(type);
    if (found == byType.constEnd() || found->time.addDays(freshnessDays) < now)
        return std::nullopt;
    return *found;
}

} // namespace Readiness

#include "readiness/verdict.h"

#include <QCoreApplication>

namespace Readiness {

Verdict withoutFreshData(const QString &id, const QString &title, const QString &testName,
                         const LatestResults &latest, const QString &type)
{
    Verdict verdict{id, title, Level::Unknown, QString(), QJsonObject(), QDateTime()};
    const auto found = latest.byType.constFind(type);
    if (found == latest.byType.constEnd()) {
        verdict.sentence = QCoreApplication::translate(
                               "Readiness", "No %1 result yet: this has not been measured.")
                               .arg(testName);
    } else {
        verdict.measured = found->time;
        verdict.sentence =
            QCoreApplication::translate(
                "Readiness", "The last %1 result is from %2, older than %3 days: no verdict.")
                .arg(testName, found->time.toString(Qt::ISODate))
                .arg(freshnessDays);
    }
    return verdict;
}

} // namespace Readiness
