#include "readiness/terminalreport.h"

#include "platform/logtext.h"

#include <QCoreApplication>
#include <QJsonDocument>
#include <QStringList>
#include <algorithm>

namespace Readiness {

namespace {
QString mark(Level level, bool colour)
{
    static const char *const codes[] = {"\033[32m", "\033[33m", "\033[31m", "\033[90m"};
    const QString word = QStringLiteral("%1").arg(levelName(level).toUpper(), -7);
    if (!colour)
        return word;
    return QLatin1String(codes[int(level)]) + word + QStringLiteral("\033[0m");
}

} // namespace

// A terminal reads control sequences where a log viewer reads line breaks:
// the log's escaping serves both.
QString terminalSafe(const QString &text) { return LogText::escaped(text); }

QString terminalReport(const Report &report, bool colour)
{
    // Everything from the history is outside text: a destination or a
    // figure may carry terminal control sequences.
    const auto safe = terminalSafe;
    QString text;
    text +=
        QCoreApplication::translate("Readiness", "Voice readiness from %1 (results since %2 "
                                                 "UTC, %3 in the period)")
            .arg(safe(report.database), report.since.toString(QStringLiteral("yyyy-MM-dd HH:mm")),
                 QString::number(report.results)) +
        QLatin1Char('\n');
    text += QLatin1Char('\n');
    for (const Verdict &verdict : report.verdicts) {
        text += QStringLiteral("%1 %2 %3\n")
                    .arg(mark(verdict.level, colour), safe(verdict.title).leftJustified(26),
                         safe(verdict.sentence));
        if (verdict.measured.isValid()) {
            const QString destination =
                verdict.figures.value(QStringLiteral("destination")).toString();
            const QString when = verdict.measured.toString(QStringLiteral("yyyy-MM-dd HH:mm"));
            text +=
                QStringLiteral("        %1\n")
                    .arg(destination.isEmpty()
                             ? QCoreApplication::translate("Readiness", "measured %1 UTC").arg(when)
                             : QCoreApplication::translate("Readiness", "measured %1 UTC, "
                                                                        "destination %2")
                                   .arg(when, safe(destination)));
        }
        if (!verdict.basis.isEmpty())
            text += QStringLiteral("        %1\n").arg(safe(verdict.basis));
    }

    text += QLatin1Char('\n');
    text += QCoreApplication::translate("Readiness", "Latest results:") + QLatin1Char('\n');
    QStringList types = report.latest.byType.keys();
    std::sort(types.begin(), types.end());
    if (types.isEmpty())
        text += QStringLiteral("  ") +
                QCoreApplication::translate("Readiness", "none in this period") + QLatin1Char('\n');
    for (const QString &type : types) {
        const HistoryRecord &record = report.latest.byType.value(type);
        text += QStringLiteral("  %1 %2 UTC  %3 (%4)\n")
                    .arg(safe(type).leftJustified(18),
                         record.time.toString(QStringLiteral("yyyy-MM-dd HH:mm")),
                         safe(record.destination), safe(record.origin));
        const QJsonObject figures = figuresOf(record.document);
        QStringList pairs;
        for (auto it = figures.constBegin(); it != figures.constEnd(); ++it)
            pairs << safe(it.key()) + QLatin1Char('=') + safe(figureText(*it));
        if (!pairs.isEmpty())
            text += QStringLiteral("      ") + pairs.join(QLatin1Char(' ')) + QLatin1Char('\n');
    }
    return text;
}

} // namespace Readiness
