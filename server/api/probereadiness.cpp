#include "api/probereadiness.h"

#include "readiness/jsonreport.h"
#include "readiness/verdict.h"
#include "readiness/verdicts.h"
#include "storage/resultstore.h"

#include <QJsonDocument>

namespace Cloud {

namespace {

Readiness::HistoryRecord recordOf(const StoredResult &stored)
{
    Readiness::HistoryRecord record;
    record.time = QDateTime::fromMSecsSinceEpoch(stored.receivedMs, Qt::UTC);
    record.type = stored.resultName;
    record.document = QJsonDocument::fromJson(stored.document).object();
    record.destination = record.document.value(QStringLiteral("destination")).toString();
    record.testCode = QUuid::fromString(stored.testCode);
    record.origin = QStringLiteral("cloud");
    // Only what the probe posted is here, and it posts only what it counts
    // as a success.
    record.success = true;
    return record;
}

} // namespace

QJsonObject ProbeReadiness::of(const QString &probeCode, qint64 nowMs)
{
    return Readiness::jsonReport(reportOf(probeCode, nowMs));
}

QString ProbeReadiness::worstOf(const QString &probeCode, qint64 nowMs)
{
    return Readiness::levelName(Readiness::worstLevel(reportOf(probeCode, nowMs).verdicts));
}

Readiness::Report ProbeReadiness::reportOf(const QString &probeCode, qint64 nowMs)
{
    Readiness::Report report;
    report.database = probeCode;
    report.generated = QDateTime::fromMSecsSinceEpoch(nowMs, Qt::UTC);
    report.since = report.generated.addDays(-Readiness::freshnessDays);
    report.latest.now = report.generated;
    // The newest of each type whatever its age (an old result is reported as
    // old), and the week's runs newest first for the verdicts that take a
    // median: the same inputs the probe's own report reads from its history.
    for (const StoredResult &stored : results.latestOfEachType(probeCode))
        if (stored.receivedMs <= nowMs)
            report.latest.byType.insert(stored.resultName, recordOf(stored));
    ResultFilter week;
    week.probeCode = probeCode;
    week.fromMs = report.since.toMSecsSinceEpoch();
    week.toMs = nowMs;
    week.limit = 12 * 2016;
    const QVector<StoredResult> runs = results.query(week);
    for (auto it = runs.crbegin(); it != runs.crend(); ++it) {
        report.latest.recent[it->resultName].append(recordOf(*it));
        ++report.results;
    }
    report.verdicts = Readiness::allVerdicts(report.latest);
    return report;
}

} // namespace Cloud
