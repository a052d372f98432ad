// The provider's cloud on this machine: result ingester and acknowledgements
// over HTTPS, with a test CA made on first start. Point the probe at it with
// ZEZAVIVE_API_URL, ZEZAVIVE_RESULT_INGESTER_URL and the extra_ca_file setting.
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
    parser.addOptions({bindOption, portOption, certOption});
    parser.process(app);

    TestCertificates certificates(parser.value(certOption));
    if (!certificates.generate()) {
        serverLog(QStringLiteral("cannot make the test certificates: %1")
                      .arg(certificates.errorString()));
        return 1;
    }
    CloudSimulator cloud(certificates);
    bool portOk = false;
    const quint16 port = parser.value(portOption).toUShort(&portOk);
    if (!portOk || !cloud.listen(QHostAddress(parser.value(bindOption)), port)) {
        serverLog(QStringLiteral("cannot listen on %1 port %2")
                      .arg(parser.value(bindOption), parser.value(portOption)));
        return 1;
    }
    serverLog(QStringLiteral("qova-cloud-sim CA file %1").arg(certificates.caFile()));
    serverLog(QStringLiteral("ZEZAVIVE_API_URL=%1").arg(cloud.apiBase().toString()));
    serverLog(QStringLiteral("ZEZAVIVE_RESULT_INGESTER_URL=%1")
                  .arg(cloud.resultIngesterBase().toString()));
    return app.exec();
}
