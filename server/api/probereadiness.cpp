#include "api/probereadiness.h"

#include "readiness/jsonreport.h"
#include "readiness/report.h"
#include "readiness/verdicts.h"
#include "storage/resultstore.h"

#include <QJsonDocument>

namespace Cloud {

QJsonObject ProbeReadiness::of(const QString &probeCode, qint64 nowMs)
{
    Readiness::Report report;
    report.database = probeCode;
    report.generated = QDateTime::fromMSecsSinceEpoch(nowMs, Qt::UTC);
    report.since = report.generated.addDays(-Readiness::freshnessDays);
    report.latest.now = report.generated;
    for (const StoredResult &stored : results.latestOfEachType(probeCode)) {
        Readiness::HistoryRecord record;
        record.time = QDateTime::fromMSecsSinceEpoch(stored.receivedMs, Qt::UTC);
        record.type = stored.resultName;
        record.document = QJsonDocument::fromJson(stored.document).object();
        record.destination = record.document.value(QStringLiteral("destination")).toString();
        record.testCode = QUuid::fromString(stored.testCode);
        record.origin = QStringLiteral("cloud");
        record.success = true;
        report.latest.byType.insert(record.type, record);
        if (stored.receivedMs >= report.since.toMSecsSinceEpoch())
            ++report.results;
    }
    report.verdicts = Readiness::allVerdicts(report.latest);
    return Readiness::jsonReport(report);
}

} // namespace Cloud
