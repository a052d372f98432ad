#include "readiness/htmlreport.h"
#include "readiness/svgchart.h"

#include <QCoreApplication>
#include <QStringList>
#include <algorithm>

namespace Readiness {

namespace {
const char style[] = R"(body{font-family:sans-serif;margin:24px;color:#222;max-width:780px}
h1{font-size:20px}h2{font-size:16px;margin-top:28px}
table{border-collapse:collapse;width:100%}td,th{padding:6px 8px;border-bottom:1px solid #ddd;
text-align:left;vertical-align:top;font-size:14px}
.level{font-weight:bold;white-space:nowrap}.green{color:#1e8449}.amber{color:#b9770e}
.red{color:#c0392b}.unknown{color:#7f8c8d}.small{font-size:12px;color:#555}
svg{display:block;margin:12px 0}svg .title{font-size:13px;font-weight:bold}
svg .axis{font-size:11px;fill:#555}svg .grid{stroke:#e5e5e5}svg .empty{font-size:13px;fill:#888}
)";

// A shape per level, so that the verdict reads without colour as well.
QString symbol(Level level)
{
    switch (level) {
    case Level::Green:
        return QStringLiteral("&#9679;"); // disc
    case Level::Amber:
        return QStringLiteral("&#9650;"); // triangle
    case Level::Red:
        return QStringLiteral("&#9632;"); // square
    case Level::Unknown:
        break;
    }
    return QStringLiteral("&#9675;"); // ring
}
} // namespace

QString htmlReport(const Report &report)
{
    auto t = [](const char *text) { return QCoreApplication::translate("Readiness", text); };
    QString html;
    html += QStringLiteral("<!DOCTYPE html>\n<html><head><meta charset=\"utf-8\">"
                           "<title>%1</title><style>%2</style></head><body>\n")
                .arg(t("Voice readiness report").toHtmlEscaped(), QLatin1String(style));
    html += QStringLiteral("<h1>%1</h1>\n").arg(t("Voice readiness report").toHtmlEscaped());
    html += QStringLiteral("<p class=\"small\">%1</p>\n")
                .arg(t("Generated %1 UTC from %2; %3 results since %4 UTC.")
                         .arg(report.generated.toString(QStringLiteral("yyyy-MM-dd HH:mm")),
                              report.database, QString::number(report.results),
                              report.since.toString(QStringLiteral("yyyy-MM-dd HH:mm")))
                         .toHtmlEscaped());

    html += QStringLiteral("<table>\n");
    for (const Verdict &verdict : report.verdicts) {
        QString small;
        if (verdict.measured.isValid()) {
            const QString destination =
                verdict.figures.value(QStringLiteral("destination")).toString();
            const QString when = verdict.measured.toString(QStringLiteral("yyyy-MM-dd HH:mm"));
            small = destination.isEmpty()
                        ? t("measured %1 UTC").arg(when)
                        : t("measured %1 UTC, destination %2").arg(when, destination);
        }
        html += QStringLiteral("<tr><td class=\"level %1\">%2 %3</td><td>%4</td><td>%5"
                               "<div class=\"small\">%6</div><div class=\"small\">%7</div>"
                               "</td></tr>\n")
                    .arg(levelName(verdict.level), symbol(verdict.level),
                         levelName(verdict.level).toUpper(), verdict.title.toHtmlEscaped(),
                         verdict.sentence.toHtmlEscaped(), small.toHtmlEscaped(),
                         verdict.basis.toHtmlEscaped());
    }
    html += QStringLiteral("</table>\n");

    html += QStringLiteral("<h2>%1</h2>\n").arg(t("History").toHtmlEscaped());
    for (const Chart &chart : report.charts)
        html += svgChart(chart, report.since, report.generated);

    html += QStringLiteral("<h2>%1</h2>\n<table>\n").arg(t("Latest results").toHtmlEscaped());
    QStringList types = report.latest.byType.keys();
    std::sort(types.begin(), types.end());
    for (const QString &type : types) {
        const HistoryRecord &record = report.latest.byType.value(type);
        QStringList pairs;
        const QJsonObject figures = figuresOf(record.document);
        for (auto it = figures.constBegin(); it != figures.constEnd(); ++it) {
            pairs << (it.key() + QLatin1Char('=') + figureText(*it)).toHtmlEscaped();
        }
        html +=
            QStringLiteral("<tr><td>%1</td><td class=\"small\">%2 UTC<br>%3</td>"
                           "<td class=\"small\">%4</td></tr>\n")
                .arg(type.toHtmlEscaped(), record.time.toString(QStringLiteral("yyyy-MM-dd HH:mm")),
                     record.destination.toHtmlEscaped(), pairs.join(QStringLiteral(" ")));
    }
    html += QStringLiteral("</table>\n</body></html>\n");
    return html;
}

} // namespace Readiness
