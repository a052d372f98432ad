#include "readiness/terminalreport.h"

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

QString terminalReport(const Report &report, bool colour)
{
    QString text;
    text += QCoreApplication::translate("Readiness", "Voice readiness from %1 (results since %2 "
                                                     "UTC, %3 in the period)")
                .arg(report.database, report.since.toString(QStringLiteral("yyyy-MM-dd HH:mm")))
                .arg(report.results) +
            QLatin1Char('\n');
    text += QLatin1Char('\n');
    for (const Verdict &verdict : report.verdicts) {
        text += QStringLiteral("%1 %2 %3\n")
                    .arg(mark(verdict.level, colour), QStringLiteral("%1").arg(verdict.title, -26),
                         verdict.sentence);
        if (verdict.measured.isValid())
            text +=
                QStringLiteral("        %1\n")
                    .arg(QCoreApplication::translate("Readiness", "measured %1 UTC")
                             .arg(verdict.measured.toString(QStringLiteral("yyyy-MM-dd HH:mm"))));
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
                    .arg(type, -18)
                    .arg(record.time.toString(QStringLiteral("yyyy-MM-dd HH:mm")),
                         record.destination, record.origin);
        const QJsonObject figures = figuresOf(record.document);
        QStringList pairs;
        for (auto it = figures.constBegin(); it != figures.constEnd(); ++it)
            pairs << it.key() + QLatin1Char('=') + figureText(*it);
        if (!pairs.isEmpty())
            text += QStringLiteral("      ") + pairs.join(QLatin1Char(' ')) + QLatin1Char('\n');
    }
    return text;
}

} // namespace Readiness
