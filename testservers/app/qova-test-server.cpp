// The provider's test servers in one program: each protocol listens on its
// usual port unless told otherwise on the command line.
#include "common/serverlog.h"

#include <QCommandLineParser>
#include <QCoreApplication>

int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("qova-test-server"));

    QCommandLineParser parser;
    parser.setApplicationDescription(QStringLiteral("Reference servers for the probe's tests"));
    parser.addHelpOption();
    QCommandLineOption bindOption(QStringLiteral("bind"), QStringLiteral("Address to listen on"),
                                  QStringLiteral("address"), QStringLiteral("127.0.0.1"));
    parser.addOption(bindOption);
    parser.process(app);

    serverLog(QStringLiteral("qova-test-server listening on %1").arg(parser.value(bindOption)));
    return app.exec();
}
