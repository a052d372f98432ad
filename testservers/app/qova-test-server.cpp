// The provider's test servers in one program: each protocol listens on its
// usual port unless told otherwise on the command line.
#include "common/serverlog.h"
#include "natbinding/natbindingserver.h"
#include "udpecho/udpechoserver.h"
#include "relay/relayoptions.h"
#include "relay/udprelay.h"
#include "sip/siptestserver.h"
#include "stream/streamserver.h"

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
    QCommandLineOption sipPortOption(QStringLiteral("sip-port"),
                                     QStringLiteral("SIP test server port, 0 for none"),
                                     QStringLiteral("port"), QStringLiteral("5060"));
    parser.addOption(sipPortOption);
    QCommandLineOption sipFaultOption(
        QStringLiteral("sip-fault"),
        QStringLiteral("SIP test server fault: none, response-first, missing-header-fields, "
                       "wrong-branch, space-after-colon"),
        QStringLiteral("fault"), QStringLiteral("none"));
    parser.addOption(sipFaultOption);
    QCommandLineOption streamPortOption(QStringLiteral("stream-port"),
                                        QStringLiteral("Stream server port, 0 for none"),
                                        QStringLiteral("port"), QStringLiteral("10011"));
    parser.addOption(streamPortOption);
    QCommandLineOption streamControlOption(
        QStringLiteral("stream-control-probe"),
        QStringLiteral("Stream server sends each client a control packet to echo"));
    parser.addOption(streamControlOption);
    QCommandLineOption relayOption(
        QStringLiteral("relay"),
        QStringLiteral("Impairment relay: <listen port>:<server address>:<server port>"),
        QStringLiteral("route"));
    parser.addOption(relayOption);
    QCommandLineOption relayRewriteOption(
        QStringLiteral("relay-rewrite"),
        QStringLiteral("Relay rewrites bytes: up:<from>=<to> or down:<from>=<to> (repeatable)"),
        QStringLiteral("rule"));
    parser.addOption(relayRewriteOption);
    QCommandLineOption relayDropOption(QStringLiteral("relay-drop"),
                                       QStringLiteral("Relay drops this share each way"),
                                       QStringLiteral("share"));
    parser.addOption(relayDropOption);
    QCommandLineOption relayDelayOption(QStringLiteral("relay-delay"),
                                        QStringLiteral("Relay delays each datagram <min>-<max> ms"),
                                        QStringLiteral("range"));
    parser.addOption(relayDelayOption);
    parser.process(app);
    const QHostAddress bindAddress(parser.value(bindOption));

    SipTestServer sipServer;
    SipTestServer::Fault sipFault = SipTestServer::Fault::None;
    if (!SipTestServer::faultFromName(parser.value(sipFaultOption), &sipFault)) {
        serverLog(QStringLiteral("Unknown SIP fault %1").arg(parser.value(sipFaultOption)));
        return 2;
    }
    sipServer.setFault(sipFault);
    const quint16 sipPort = quint16(parser.value(sipPortOption).toUInt());
    if (sipPort != 0 && !sipServer.listen(bindAddress, sipPort)) {
        serverLog(QStringLiteral("SIP test server cannot listen on port %1").arg(sipPort));
        return 1;
    }
    StreamServer streamServer;
    streamServer.setControlProbe(parser.isSet(streamControlOption));
    const quint16 streamPort = quint16(parser.value(streamPortOption).toUInt());
    if (streamPort != 0 && !streamServer.listen(bindAddress, streamPort)) {
        serverLog(QStringLiteral("Stream server cannot listen on port %1").arg(streamPort));
        return 1;
    }
    std::unique_ptr<UdpRelay> relay;
    if (parser.isSet(relayOption)) {
        const RelayOptions relayOptions{
            parser.value(relayOption), parser.values(relayRewriteOption),
            parser.value(relayDropOption), parser.value(relayDelayOption)};
        QString error;
        relay = relayOptions.createRelay(bindAddress, &error);
        if (!relay) {
            serverLog(error);
            return 1;
        }
    }

    serverLog(QStringLiteral("qova-test-server listening on %1").arg(parser.value(bindOption)));
    return app.exec();
}
