// The provider's cloud on this machine: the client API (health, command
// requests, acknowledgements, test destinations), the result ingester and the
// system-code hash map over HTTPS, with a test CA made on first start. A
// scenario file names the command requests and destinations it hands out.
// Point the probe at it with ZEZAVIVE_API_URL, ZEZAVIVE_RESULT_INGESTER_URL,
// ZEZAVIVE_SYSCODE_HASHMAP_URL, the extra_ca_file setting and the
// client_api_user and client_api_password settings. The kill-switch files are
// served below /zlkkillswitch/ from --killswitch-dir (a file there engages its
// switch; remove it to release); a probe built with QOVA_STATIC_HOST set to
// this address and port reads them. --results-dir keeps every posted result
// as a JSON file, --summary prints one readable line per result on standard
// error, and --cert-name adds host names to the server certificate, for labs
// that resolve the provider's names to this simulator.
#include "cloud/cloudsimulator.h"
#include "cloud/resultfolder.h"
#include "cloud/resultsummary.h"
#include "common/serverlog.h"
#include "common/testcertificates.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>

#include <cstdio>

// Setup runs in one pass: options, certificates, simulator settings, signal handlers, then the
// port. A failure in the certificates, a fixed status, the scenario, the results folder or the
// port is logged and ends the program with 1 before the event loop starts. The handlers capture
// locals of main by reference, which works because those locals live until app.exec() has
// returned.
int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("qova-cloud-sim"));

    QCommandLineParser parser;
    parser.setApplicationDescription(QStringLiteral("The provider's cloud for local runs"));
    parser.addHelpOption();
    QCommandLineOption bindOption(QStringLiteral("bind"), QStringLiteral("Address to listen on"),
                                  QStringLiteral("address"), QStringLiteral("127.0.0.1"));
    QCommandLineOption portOption(QStringLiteral("port"), QStringLiteral("TCP port"),
                                  QStringLiteral("port"), QStringLiteral("8443"));
    // The default is one fixed folder under the system's temporary folder, not a new one per run,
    // so a later start looks where the first one put its CA and a client can go on using the same
    // CA file.
    QCommandLineOption certOption(
        QStringLiteral("cert-dir"), QStringLiteral("Folder of the test CA and certificate"),
        QStringLiteral("folder"), QDir::temp().filePath(QStringLiteral("qova-cloud-sim")));
    QCommandLineOption scenarioOption(
        QStringLiteral("scenario"),
        QStringLiteral("JSON file of the client API's answers: {\"user\", \"password\", "
                       "\"requests\": [command requests], \"targets\": [{\"name\", \"ip\"}]}"),
        QStringLiteral("file"));
    parser.addOptions({bindOption, portOption, certOption, scenarioOption});
    QCommandLineOption killSwitchDirOption(
        QStringLiteral("killswitch-dir"),
        QStringLiteral("Folder of the kill-switch files; a file present answers 200"),
        QStringLiteral("folder"));
    // Read with values() below, so the option may be given several times, once for each
    // kill-switch file that needs a fixed answer.
    QCommandLineOption killSwitchStatusOption(
        QStringLiteral("killswitch-status"),
        QStringLiteral("Answer a kill-switch file with a fixed status, e.g. killall=500"),
        QStringLiteral("name=status"));
    QCommandLineOption untrustedOption(
        QStringLiteral("untrusted"),
        QStringLiteral("Present a self-signed certificate that no client trusts"));
    parser.addOptions({killSwitchDirOption, killSwitchStatusOption, untrustedOption});
    QCommandLineOption certNameOption(
        QStringLiteral("cert-name"),
        QStringLiteral("One more host name the server certificate is made for (repeatable; "
                       "only when the certificate folder is new)"),
        QStringLiteral("name"));
    QCommandLineOption resultsDirOption(
        QStringLiteral("results-dir"),
        QStringLiteral("Folder to keep every posted result in, one JSON file each"),
        QStringLiteral("folder"));
    QCommandLineOption summaryOption(
        QStringLiteral("summary"),
        QStringLiteral("Print one readable line per posted result on standard error"));
    QCommandLineOption immediateOnceOption(
        QStringLiteral("immediate-once"),
        QStringLiteral("Stop listing an IMMEDIATE command once the probe has acknowledged it, "
                       "as the provider's cloud does"));
    parser.addOptions({certNameOption, resultsDirOption, summaryOption, immediateOnceOption});
    QCommandLineOption plainHttpOption(
        QStringLiteral("plain-http"),
        QStringLiteral("Speak plain HTTP behind a TLS front that presents the certificate "
                       "(made in --cert-dir all the same)"));
    parser.addOption(plainHttpOption);
    // Exits by itself on --help and on an unknown option. Options have to be added before this
    // call, and their values are read after it.
    parser.process(app);

    // Has to succeed before the simulator is built from it. Being declared before cloud, it is
    // also destroyed after it, and its CA path is still needed for the log lines at the end.
    TestCertificates certificates(parser.value(certOption), parser.values(certNameOption));
    if (!certificates.generate()) {
        serverLog(QStringLiteral("cannot make the test certificates: %1")
                      .arg(certificates.errorString()));
        return 1;
    }
    CloudSimulator cloud(certificates, parser.isSet(untrustedOption));
    cloud.setPlainHttp(parser.isSet(plainHttpOption));
    // Working copy of the scenario's command requests, used just for --immediate-once. It stands
    // at this level, outside the if below, because the acknowledgement handler keeps a reference
    // to it while the event loop runs.
    QJsonArray requests;
    cloud.setKillSwitchFolder(parser.value(killSwitchDirOption));
    const QStringList fixedStatuses = parser.values(killSwitchStatusOption);
    // Splits at the first equals sign: killall=500 gives the name killall and the status 500.
    // Without an equals sign the second part is empty, and with killall=500=1 it is 500=1; neither
    // converts to a number, so both are refused. So are an empty name and a status outside 100 to
    // 599, such as killall=600.
    for (const QString &fixed : fixedStatuses) {
        const QString name = fixed.section(QLatin1Char('='), 0, 0);
        bool statusOk = false;
        const int status = fixed.section(QLatin1Char('='), 1).toInt(&statusOk);
        if (name.isEmpty() || !statusOk || status < 100 || status > 599) {
            serverLog(QStringLiteral("bad --killswitch-status %1").arg(fixed));
            return 1;
        }
        cloud.setKillSwitchStatus(name, status);
    }
    // A scenario that cannot be loaded stops the start, so a mistyped path shows up here and not
    // later as a cloud with nothing to hand out.
    if (parser.isSet(scenarioOption)) {
        QString error;
        if (!cloud.loadScenario(parser.value(scenarioOption), &error)) {
            serverLog(QStringLiteral("cannot read the scenario %1: %2")
                          .arg(parser.value(scenarioOption), error));
            return 1;
        }
    }
    if (parser.isSet(immediateOnceOption)) {
        // The simulator itself lists its scenario's commands for ever; this
        // copy of them loses each immediate one the probe has taken.
        QFile scenario(parser.value(scenarioOption));
        // Reads the scenario file a second time, after loadScenario() has accepted it. Without
        // --scenario the file does not open, the copy stays empty and the handler below finds
        // nothing to remove.
        if (scenario.open(QIODevice::ReadOnly))
            requests = QJsonDocument::fromJson(scenario.readAll())
                           .object()
                           .value(QStringLiteral("requests"))
                           .toArray();
        // Drops an immediate command once the probe reports ACKNOWLEDGED or ERROR for it; other
        // states leave the list alone. With requests A (IMMEDIATE) and B, an ACKNOWLEDGED for A
        // leaves just B to be listed. The same acknowledgement sent again matches nothing and
        // changes nothing.
        QObject::connect(&cloud, &CloudSimulator::acknowledgementReceived,
                         [&cloud, &requests](const QString &requestId, const QString &state) {
                             if (state != QLatin1String("ACKNOWLEDGED") &&
                                 state != QLatin1String("ERROR"))
                                 return;
                             for (int i = 0; i < requests.size(); ++i) {
                                 const QJsonObject item = requests.at(i).toObject();
                                 // Both the id and the type have to match, so an acknowledged
                                 // request of another type stays listed.
                                 if (item.value(QStringLiteral("id")).toString() == requestId &&
                                     item.value(QStringLiteral("requestType")).toString() ==
                                         QLatin1String("IMMEDIATE")) {
                                     requests.removeAt(i);
                                     // The simulator holds its own list, so the shortened copy has
                                     // to be handed over for the removal to show. Returning
                                     // straight after also keeps the loop from running on over
                                     // shifted indexes; one acknowledgement removes at most one
                                     // entry.
                                     cloud.setCommandRequests(requests);
                                     return;
                                 }
                             }
                         });
    }
    // Built even without --results-dir, since the handler's reference needs an object that
    // outlasts the if block. The folder is opened just when the option is set.
    ResultFolder resultFolder(parser.value(resultsDirOption));
    if (parser.isSet(resultsDirOption)) {
        if (!resultFolder.open()) {
            serverLog(QStringLiteral("cannot make the results folder %1")
                          .arg(parser.value(resultsDirOption)));
            return 1;
        }
        QObject::connect(&cloud, &CloudSimulator::resultReceived,
                         [&resultFolder](const QString &name, const QJsonObject &document) {
                             // An empty return from write() means the result was not kept. That is
                             // logged and the simulator carries on, unlike a folder that cannot be
                             // opened at the start.
                             if (resultFolder.write(name, document).isEmpty())
                                 serverLog(QStringLiteral("cannot keep the %1 result").arg(name));
                         });
    }
    // A second handler on the same signal, independent of the first. Qt calls handlers in the
    // order they were connected, so with both options set a result is written to its file before
    // its line is printed.
    if (parser.isSet(summaryOption)) {
        QObject::connect(&cloud, &CloudSimulator::resultReceived,
                         [](const QString &name, const QJsonObject &document) {
                             const QString stamp =
                                 QDateTime::currentDateTime().toString(QStringLiteral("HH:mm:ss"));
                             std::fprintf(stderr, "%s  %s\n", qPrintable(stamp),
                                          qPrintable(ResultSummary::line(name, document)));
                             // Pushes the line out at once even if standard error is buffered, so
                             // someone watching sees each result as it comes in.
                             std::fflush(stderr);
                         });
    }
    bool portOk = false;
    const quint16 port = parser.value(portOption).toUShort(&portOk);
    // toUShort() fails on text, negative numbers and anything above 65535, such as 70000, and then
    // listen() is not tried. The bind value has to be an IP address, as QHostAddress does not look
    // up host names.
    if (!portOk || !cloud.listen(QHostAddress(parser.value(bindOption)), port)) {
        serverLog(QStringLiteral("cannot listen on %1 port %2")
                      .arg(parser.value(bindOption), parser.value(portOption)));
        return 1;
    }
    serverLog(QStringLiteral("qova-cloud-sim CA file %1").arg(certificates.caFile()));
    // Asked of the simulator after listening, not copied from the option. The lines that follow
    // give the base addresses in the form of the variables the probe is pointed with, ready to
    // copy.
    serverLog(QStringLiteral("listening on port %1").arg(cloud.port()));
    serverLog(QStringLiteral("ZEZAVIVE_API_URL=%1").arg(cloud.apiBase().toString()));
    serverLog(QStringLiteral("ZEZAVIVE_RESULT_INGESTER_URL=%1")
                  .arg(cloud.resultIngesterBase().toString()));
    serverLog(QStringLiteral("ZEZAVIVE_SYSCODE_HASHMAP_URL=%1")
                  .arg(cloud.systemCodeHashMapBase().toString()));
    serverLog(QStringLiteral("kill switches %1").arg(cloud.killSwitchBase().toString()));
    return app.exec();
}
