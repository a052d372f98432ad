// The provider's cloud on this machine: the client API (health, command
// requests, acknowledgements, test destinations) and the result ingester over
// HTTPS, with a test CA made on first start. A scenario file names the command
// requests and destinations it hands out. Point the probe at it with
// ZEZAVIVE_API_URL, ZEZAVIVE_RESULT_INGESTER_URL, the extra_ca_file setting
// and the client_api_user and client_api_password settings.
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
    parser.process(app);

    TestCertificates certificates(parser.value(certOption));
    if (!certificates.generate()) {
        serverLog(QStringLiteral("cannot make the test certificates: %1")
                      .arg(certificates.errorString()));
        return 1;
    }
    CloudSimulator cloud(certificates);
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
    return app.exec();
}
