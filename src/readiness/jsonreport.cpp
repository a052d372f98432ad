#include "readiness/jsonreport.h"

#include <QJsonArray>
#include <QStringList>
#include <algorithm>

namespace Readiness {

QJsonObject jsonReport(const Report &report)
{
    QJsonArray verdicts;
    for (const Verdict &verdict : report.verdicts) {
        verdicts.append(QJsonObject{
            {QStringLiteral("id"), verdict.id},
            {QStringLiteral("title"), verdict.title},
            {QStringLiteral("level"), levelName(verdict.level)},
            {QStringLiteral("sentence"), verdict.sentence},
            {QStringLiteral("figures"), verdict.figures},
            {QStringLiteral("basis"), verdict.basis},
            {QStringLiteral("measured"), verdict.measured.isValid()
                                             ? QJsonValue(verdict.measured.toString(Qt::ISODate))
                                             : QJsonValue()},
        });
    }
    QJsonObject latest;
    QStringList types = report.latest.byType.keys();
    std::sort(types.begin(), types.end());
    for (const QString &type : types) {
        const HistoryRecord &record = report.latest.byType.value(type);
        latest.insert(type, QJsonObject{
                                {QStringLiteral("time"), record.time.toString(Qt::ISODate)},
                                {QStringLiteral("destination"), record.destination},
                                {QStringLiteral("origin"), record.origin},
                                {QStringLiteral("document"), record.document},
                            });
    }
    return QJsonObject{
        {QStringLiteral("database"), report.database},
        {QStringLiteral("generated"), report.generated.toString(Qt::ISODate)},
        {QStringLiteral("since"), report.since.toString(Qt::ISODate)},
        {QStringLiteral("results"), report.results},
        {QStringLiteral("overall"), levelName(worstLevel(report.verdicts))},
        {QStringLiteral("verdicts"), verdicts},
        {QStringLiteral("latest"), latest},
    };
}

} // namespace Readiness
