#include "readiness/latestresults.h"
#include "readiness/verdict.h"

#include <QCoreApplication>

namespace Readiness {

QVector<HistoryRecord> LatestResults::runs(const QString &type) const
{
    const auto found = recent.constFind(type);
    if (found != recent.constEnd())
        return *found;
    const auto newest = byType.constFind(type);
    if (newest == byType.constEnd() || newest->time > now ||
        newest->time.addDays(freshnessDays) < now)
        return {};
    return {*newest};
}

QMap<QString, QVector<HistoryRecord>> LatestResults::runsByDestination(const QString &type) const
{
    QMap<QString, QVector<HistoryRecord>> byDestination;
    for (const HistoryRecord &record : runs(type))
        byDestination[record.destination].append(record);
    return byDestination;
}

std::optional<HistoryRecord> LatestResults::fresh(const QString &type) const
{
    const QVector<HistoryRecord> all = runs(type);
    if (all.isEmpty())
        return std::nullopt;
    return all.first();
}

Verdict withoutFreshData(const QString &id, const QString &title, const QString &testName,
                         const LatestResults &latest, const QString &type)
{
    Verdict verdict{id, title, Level::Unknown, QString(), QJsonObject(), QDateTime(), QString()};
    const auto found = latest.byType.constFind(type);
    if (found == latest.byType.constEnd()) {
        verdict.sentence = QCoreApplication::translate(
                               "Readiness", "No %1 result yet: this has not been measured.")
                               .arg(testName);
    } else {
        verdict.measured = found->time;
        // Never fewer than the freshness limit: a stale result is a week old
        // at least, so the count is always plural.
        const qint64 days = qMax<qint64>(freshnessDays, found->time.secsTo(latest.now) / 86400);
        verdict.sentence =
            QCoreApplication::translate("Readiness", "The %1 test was last measured %2 days ago "
                                                     "(%3 UTC): too old for a verdict.")
                .arg(testName, QString::number(days),
                     found->time.toString(QStringLiteral("yyyy-MM-dd HH:mm")));
    }
    return verdict;
}

Verdict notMeasured(const QString &id, const QString &title, const QString &testName,
                    const HistoryRecord &newest)
{
    Verdict verdict{id, title, Level::Unknown, QString(), QJsonObject(), newest.time, QString()};
    verdict.figures.insert(QStringLiteral("destination"), newest.destination);
    verdict.sentence =
        QCoreApplication::translate("Readiness", "Not measured: the last test could not reach the "
                                                 "test server (%1 to %2).")
            .arg(testName, newest.destination);
    return verdict;
}

Verdict worstOf(const QVector<Verdict> &perDestination)
{
    const Verdict *worst = nullptr;
    for (const Verdict &verdict : perDestination) {
        if (!worst || (worst->level == Level::Unknown && verdict.level != Level::Unknown) ||
            (verdict.level != Level::Unknown && int(verdict.level) > int(worst->level)))
            worst = &verdict;
    }
    return worst ? *worst : Verdict();
}

} // namespace Readiness
