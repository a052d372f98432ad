// qova-readiness: the local history's verdicts and figures for a person, a
// script (--json) or support (--html). The exit status is the worst verdict,
// so that a monitoring check can call it.
#include "buildconfig.h"
#include "readiness/historydatabase.h"
#include "readiness/historyreader.h"
#include "readiness/htmlreport.h"
#include "readiness/jsonreport.h"
#include "readiness/period.h"
#include "readiness/report.h"
#include "readiness/reportfile.h"
#include "readiness/terminalreport.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QFile>
#include <QJsonDocument>
#include <QSettings>
#include <QTextStream>

#include <cstdio>
#include <unistd.h>

namespace {
constexpr int unreadableStatus = 4;
constexpr int usageStatus = 64;

bool colourWanted()
{
    return isatty(STDOUT_FILENO) && !qEnvironmentVariableIsSet("NO_COLOR") &&
           qEnvironmentVariable("TERM") != QLatin1String("dumb");
}
} // namespace

int main(int argc, char *argv[])
{
    QCoreApplication::setOrganizationName(QStringLiteral("BrenvikInc"));
    QCoreApplication::setOrganizationDomain(QStringLiteral(QOVA_ORGANISATION_DOMAIN));
    QCoreApplication::setApplicationName(QStringLiteral("Qova Network Test"));
    QCoreApplication::setApplicationVersion(QStringLiteral(QOVA_APPLICATION_VERSION));
    QCoreApplication app(argc, argv);

    QCommandLineParser parser;
    parser.setApplicationDescription(QStringLiteral(
        "Voice readiness from the probe's local history.\n"
        "Exit status: 0 all green, 1 amber, 2 red, 3 no data, 4 unreadable history."));
    parser.addHelpOption();
    parser.addVersionOption();
    const QCommandLineOption json(QStringLiteral("json"),
                                  QStringLiteral("Print the report as one JSON document."));
    const QCommandLineOption html(QStringLiteral("html"),
                                  QStringLiteral("Write a self-contained HTML report to FILE."),
                                  QStringLiteral("FILE"));
    const QCommandLineOption since(QStringLiteral("since"),
                                   QStringLiteral("Period of the charts and counts: 30m, 24h, "
                                                  "7d, 2w (default 7d). Verdicts always use the "
                                                  "last 7 days."),
                                   QStringLiteral("PERIOD"), QStringLiteral("7d"));
    const QCommandLineOption database(
        QStringLiteral("database"),
        QStringLiteral("History to read (default: this user's, beside the probe's settings)."),
        QStringLiteral("PATH"));
    parser.addOptions({json, html, since, database});
    parser.process(app);

    QTextStream out(stdout);
    QTextStream err(stderr);
    const auto period = Readiness::parsePeriod(parser.value(since));
    if (!period) {
        err << "qova-readiness: --since takes a count and a unit, e.g. 24h or 7d, not \""
            << parser.value(since) << "\"\n";
        return usageStatus;
    }
    const QString path = parser.isSet(database) ? parser.value(database)
                                                : Readiness::defaultHistoryPath(QSettings());

    Readiness::HistoryReader reader(path);
    if (!reader.open()) {
        err << "qova-readiness: " << Readiness::terminalSafe(reader.errorString()) << '\n';
        return reader.isMissing() ? 3 : unreadableStatus;
    }
    const QDateTime now = QDateTime::currentDateTimeUtc();
    const Readiness::Report report =
        Readiness::buildReport(reader, path, now.addSecs(-*period), now);
    // A file that opened but fails a query later is as unreadable as one
    // that did not open: "no data" would hide it.
    if (reader.failed()) {
        err << "qova-readiness: " << Readiness::terminalSafe(reader.errorString()) << '\n';
        return unreadableStatus;
    }

    if (parser.isSet(html)) {
        QString error;
        if (!Readiness::ReportFile::write(parser.value(html),
                                          Readiness::htmlReport(report).toUtf8(), &error)) {
            err << "qova-readiness: cannot write " << Readiness::terminalSafe(parser.value(html))
                << ": " << error << '\n';
            return unreadableStatus;
        }
    }
    if (parser.isSet(json))
        out << QJsonDocument(Readiness::jsonReport(report)).toJson(QJsonDocument::Indented);
    else
        out << Readiness::terminalReport(report, colourWanted());
    if (parser.isSet(html) && !parser.isSet(json))
        out << "\nHTML report written to " << parser.value(html) << '\n';
    return Readiness::exitStatusOf(report);
}
