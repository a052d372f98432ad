// The provider's test servers in one program: each protocol listens on its
// usual port unless told otherwise on the command line.
#include "common/serverlog.h"
#include "natbinding/natbindingserver.h"
#include "udpecho/udpechoserver.h"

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
    QCommandLineOption udpEchoPortOption(QStringLiteral("udp-echo-port"),
                                         QStringLiteral("UDP echo port, 0 for none"),
                                         QStringLiteral("port"), QStringLiteral("5061"));
    QCommandLineOption udpEchoFaultsOption(
        QStringLiteral("udp-echo-faults"),
        QStringLiteral("UDP echo misbehaviour: drop-every=N,answer-first=N,delay=MS,duplicate,"
                       "wrong-identifier,junk=SIZE"),
        QStringLiteral("faults"));
    QCommandLineOption natBindingPortOption(QStringLiteral("nat-binding-port"),
                                            QStringLiteral("NAT binding port, 0 for none"),
                                            QStringLiteral("port"), QStringLiteral("9989"));
    QCommandLineOption natBindingFaultsOption(
        QStringLiteral("nat-binding-faults"),
        QStringLiteral(
            "NAT binding misbehaviour: drop-every=N,answer-first=N,delay=MS,duplicate,"
            "wrong-identifier,wrong-test-identifier,wrong-interval,size=N,cut-off=SECONDS"),
        QStringLiteral("faults"));
    parser.addOptions(
        {udpEchoPortOption, udpEchoFaultsOption, natBindingPortOption, natBindingFaultsOption});
    parser.process(app);
    const QHostAddress bindAddress(parser.value(bindOption));

    const quint16 udpEchoPort = quint16(parser.value(udpEchoPortOption).toUInt());
    const auto udpEchoFaults = UdpEchoFaults::parse(parser.value(udpEchoFaultsOption));
    if (!udpEchoFaults)
        parser.showHelp(1);
    UdpEchoServer udpEcho(*udpEchoFaults);
    if (udpEchoPort != 0 && !udpEcho.listen(bindAddress, udpEchoPort))
        serverLog(QStringLiteral("udp echo cannot listen on port %1").arg(udpEchoPort));

    const quint16 natBindingPort = quint16(parser.value(natBindingPortOption).toUInt());
    const auto natBindingFaults = NatBindingFaults::parse(parser.value(natBindingFaultsOption));
    if (!natBindingFaults)
        parser.showHelp(1);
    NatBindingServer natBinding(*natBindingFaults);
    if (natBindingPort != 0 && !natBinding.listen(bindAddress, natBindingPort))
        serverLog(QStringLiteral("nat binding cannot listen on port %1").arg(natBindingPort));

    serverLog(QStringLiteral("qova-test-server listening on %1").arg(parser.value(bindOption)));
    return app.exec();
}
