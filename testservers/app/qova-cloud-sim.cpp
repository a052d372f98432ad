// The provider's cloud on this machine: the client API (health, command
// requests, acknowledgements, test destinations), the result ingester and the
// system-code hash map over HTTPS, with a test CA made on first start. A
// scenario file names the command requests and destinations it hands out.
// Point the probe at it with ZEZAVIVE_API_URL, ZEZAVIVE_RESULT_INGESTER_URL,
// ZEZAVIVE_SYSCODE_HASHMAP_URL, the extra_ca_file setting and the
// client_api_user and client_api_password settings. The kill-switch files are
// served below /zlkkillswitch/ from --killswitch-dir (a file there engages its
// switch; remove it to release); a probe built with QOVA_STATIC_HOST set to
// this address and port reads them.
#include "cloud/cloudsimulator.h"
#include "common/serverlog.h"
#include "common/testcertificates.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QDir>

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
    QCommandLineOption killSwitchStatusOption(
        QStringLiteral("killswitch-status"),
        QStringLiteral("Answer a kill-switch file with a fixed status, e.g. killall=500"),
        QStringLiteral("name=status"));
    QCommandLineOption untrustedOption(
        QStringLiteral("untrusted"),
        QStringLiteral("Present a self-signed certificate that no client trusts"));
    parser.addOptions({killSwitchDirOption, killSwitchStatusOption, untrustedOption});
    parser.process(app);

    TestCertificates certificates(parser.value(certOption));
    if (!certificates.generate()) {
        serverLog(QStringLiteral("cannot make the test certificates: %1")
                      .arg(certificates.errorString()));
        return 1;
    }
    CloudSimulator cloud(certificates, parser.isSet(untrustedOption));
    cloud.setKillSwitchFolder(parser.value(killSwitchDirOption));
    const QStringList fixedStatuses = parser.values(killSwitchStatusOption);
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
    if (parser.isSet(scenarioOption)) {
        QString error;
        if (!cloud.loadScenario(parser.value(scenarioOption), &error)) {
            serverLog(QStringLiteral("cannot read the scenario %1: %2")
                          .arg(parser.value(scenarioOption), error));
            return 1;
        }
    }
    bool portOk = false;
    const quint16 port = parser.value(portOption).toUShort(&portOk);
    if (!portOk || !cloud.listen(QHostAddress(parser.value(bindOption)), port)) {
        serverLog(QStringLiteral("cannot listen on %1 port %2")
                      .arg(parser.value(bindOption), parser.value(portOption)));
        return 1;
    }
    serverLog(QStringLiteral("qova-cloud-sim CA file %1").arg(certificates.caFile()));
    serverLog(QStringLiteral("listening on port %1").arg(cloud.port()));
    serverLog(QStringLiteral("ZEZAVIVE_API_URL=%1").arg(cloud.apiBase().toString()));
    serverLog(QStringLiteral("ZEZAVIVE_RESULT_INGESTER_URL=%1")
                  .arg(cloud.resultIngesterBase().toString()));
    serverLog(QStringLiteral("ZEZAVIVE_SYSCODE_HASHMAP_URL=%1")
                  .arg(cloud.systemCodeHashMapBase().toString()));
    serverLog(QStringLiteral("kill switches %1").arg(cloud.killSwitchBase().toString()));
    return app.exec();
}
