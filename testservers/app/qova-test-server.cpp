// The provider's test servers in one program: each protocol listens on its
// usual port unless told otherwise on the command line (port 0 switches one
// off).
#include "bandwidth/bandwidthserver.h"
#include "common/serverlog.h"
#include "hostile/floodingpeer.h"
#include "natbinding/natbindingserver.h"
#include "relay/relayoptions.h"
#include "relay/udprelay.h"
#include "reversetraceroute/icmphopprober.h"
#include "reversetraceroute/reversetracerouteserver.h"
#include "sip/siptestserver.h"
#include "stream/streamserver.h"
#include "udpecho/udpechoserver.h"

#include <QCommandLineParser>
#include <QCoreApplication>

#include <memory>

namespace {
// Builds the options that carry a port, so that they share one wording and the rule that 0 means
// none. The name "udp-echo-port" with "UDP echo" and "5061" gives the help text "UDP echo port, 0
// for none" and the default 5061.
QCommandLineOption portOption(const QString &name, const QString &what, const QString &port)
{
    return QCommandLineOption(name, what + QStringLiteral(" port, 0 for none"),
                              QStringLiteral("port"), port);
}

// Gives the option's default when the command line does not name it, so callers need no isSet()
// check; they compare the result with 0 to see whether the server is wanted. Has to be called
// after parser.process().
quint16 port(const QCommandLineParser &parser, const QCommandLineOption &option)
{
    return quint16(parser.value(option).toUInt());
}
} // namespace

// Reads the options, checks the fault settings, then builds and opens the servers one after the
// other. They are locals of main, so they last as long as the event loop. The first one that
// cannot listen ends the program with 1, which also closes those opened before it: a run has all
// its chosen servers or none.
int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("qova-test-server"));

    QCommandLineParser parser;
    parser.setApplicationDescription(QStringLiteral("Reference servers for the probe's tests"));
    parser.addHelpOption();
    const QCommandLineOption bindOption(QStringLiteral("bind"),
                                        QStringLiteral("Address to listen on"),
                                        QStringLiteral("address"), QStringLiteral("127.0.0.1"));

    const QCommandLineOption udpEchoPortOption =
        portOption(QStringLiteral("udp-echo-port"), QStringLiteral("UDP echo"), "5061");
    const QCommandLineOption udpEchoFaultsOption(
        QStringLiteral("udp-echo-faults"),
        QStringLiteral("UDP echo misbehaviour: drop-every=N,answer-first=N,delay=MS,duplicate,"
                       "wrong-identifier,junk=SIZE"),
        QStringLiteral("faults"));
    const QCommandLineOption natBindingPortOption =
        portOption(QStringLiteral("nat-binding-port"), QStringLiteral("NAT binding"), "9989");
    const QCommandLineOption natBindingFaultsOption(
        QStringLiteral("nat-binding-faults"),
        QStringLiteral("NAT binding misbehaviour: drop-every=N,answer-first=N,delay=MS,duplicate,"
                       "wrong-identifier,wrong-test-identifier,straggler=N,size=N,"
                       "cut-off=SECONDS"),
        QStringLiteral("faults"));

    const QCommandLineOption sipPortOption =
        portOption(QStringLiteral("sip-port"), QStringLiteral("SIP test server"), "5060");
    const QCommandLineOption sipFaultOption(
        QStringLiteral("sip-fault"),
        QStringLiteral("SIP test server fault: none, response-first, missing-header-fields, "
                       "wrong-branch, space-after-colon"),
        QStringLiteral("fault"), QStringLiteral("none"));
    const QCommandLineOption streamPortOption =
        portOption(QStringLiteral("stream-port"), QStringLiteral("Stream server"), "10011");
    const QCommandLineOption streamControlOption(
        QStringLiteral("stream-control-probe"),
        QStringLiteral("Stream server sends each client a control packet to echo"));
    const QCommandLineOption relayOption(
        QStringLiteral("relay"),
        QStringLiteral("Impairment relay: <listen port>:<server address>:<server port>"),
        QStringLiteral("route"));
    const QCommandLineOption relayRewriteOption(
        QStringLiteral("relay-rewrite"),
        QStringLiteral("Relay rewrites bytes: up:<from>=<to> or down:<from>=<to> (repeatable)"),
        QStringLiteral("rule"));
    const QCommandLineOption relayDropOption(QStringLiteral("relay-drop"),
                                             QStringLiteral("Relay drops this share each way"),
                                             QStringLiteral("share"));
    const QCommandLineOption relayDelayOption(
        QStringLiteral("relay-delay"), QStringLiteral("Relay delays each datagram <min>-<max> ms"),
        QStringLiteral("range"));

    const QCommandLineOption bandwidthPortOption =
        portOption(QStringLiteral("bandwidth-port"), QStringLiteral("Bandwidth server"), "5970");
    const QCommandLineOption bandwidthSecondsOption(
        QStringLiteral("bandwidth-seconds"),
        QStringLiteral("Seconds granted to each bandwidth phase"), QStringLiteral("seconds"),
        QStringLiteral("30"));
    const QCommandLineOption bandwidthRefuseOption(
        QStringLiteral("bandwidth-refuse"), QStringLiteral("Refuse every bandwidth request"));
    const QCommandLineOption reverseTraceroutePortOption =
        portOption(QStringLiteral("reversetraceroute-port"),
                   QStringLiteral("Reverse traceroute server"), "10012");
    const QCommandLineOption reverseTracerouteIcmpOption(
        QStringLiteral("reversetraceroute-icmp"),
        QStringLiteral("Trace with real ICMP echoes (needs root); else every hop is unanswered"));

    parser.addOptions({bindOption, udpEchoPortOption, udpEchoFaultsOption, natBindingPortOption,
                       natBindingFaultsOption, sipPortOption, sipFaultOption, streamPortOption,
                       streamControlOption, relayOption, relayRewriteOption, relayDropOption,
                       relayDelayOption, bandwidthPortOption, bandwidthSecondsOption,
                       bandwidthRefuseOption, reverseTraceroutePortOption,
                       reverseTracerouteIcmpOption});
    // Its default is 0, unlike the other port options, so the flood stays off until a port is
    // asked for.
    const QCommandLineOption floodPortOption = portOption(
        QStringLiteral("flood-port"),
        QStringLiteral("Junk flood (answers each UDP datagram with a burst of junk)"), "0");
    parser.addOption(floodPortOption);
    parser.process(app);
    const QHostAddress bindAddress(parser.value(bindOption));
    // Returns the exit status, so a failed server can be logged and main left in a single return
    // statement.
    auto cannotListen = [](const QString &server, quint16 port) {
        serverLog(QStringLiteral("%1 cannot listen on port %2").arg(server).arg(port));
        return 1;
    };

    // The fault texts are checked before any server is built, so a misspelt one is reported
    // without a port having been opened.
    const auto udpEchoFaults = UdpEchoFaults::parse(parser.value(udpEchoFaultsOption));
    const auto natBindingFaults = NatBindingFaults::parse(parser.value(natBindingFaultsOption));
    SipTestServer::Fault sipFault = SipTestServer::Fault::None;
    // showHelp() prints the help and exits the process with status 2; it does not return. That is
    // what allows the two parse results to be dereferenced below without another check. Status 2
    // also tells a bad fault setting from a later failure, which gives 1.
    if (!udpEchoFaults || !natBindingFaults ||
        !SipTestServer::faultFromName(parser.value(sipFaultOption), &sipFault))
        parser.showHelp(2);

    UdpEchoServer udpEcho(*udpEchoFaults);
    // This pattern repeats for each server with a port option. With port 0 the left side is false,
    // listen() is not called, and the object simply stays idle. With another port, a listen() that
    // returns false ends the program.
    if (port(parser, udpEchoPortOption) != 0 &&
        !udpEcho.listen(bindAddress, port(parser, udpEchoPortOption)))
        return cannotListen(QStringLiteral("UDP echo"), port(parser, udpEchoPortOption));

    NatBindingServer natBinding(*natBindingFaults);
    if (port(parser, natBindingPortOption) != 0 &&
        !natBinding.listen(bindAddress, port(parser, natBindingPortOption)))
        return cannotListen(QStringLiteral("NAT binding"), port(parser, natBindingPortOption));

    SipTestServer sipServer;
    // Set before listening, so the chosen fault already applies to the first request.
    sipServer.setFault(sipFault);
    if (port(parser, sipPortOption) != 0 &&
        !sipServer.listen(bindAddress, port(parser, sipPortOption)))
        return cannotListen(QStringLiteral("SIP test server"), port(parser, sipPortOption));

    StreamServer streamServer;
    streamServer.setControlProbe(parser.isSet(streamControlOption));
    if (port(parser, streamPortOption) != 0 &&
        !streamServer.listen(bindAddress, port(parser, streamPortOption)))
        return cannotListen(QStringLiteral("Stream server"), port(parser, streamPortOption));

    // Stays null without --relay. It is held at this level because a relay owned inside the if
    // block would be destroyed before the event loop starts.
    std::unique_ptr<UdpRelay> relay;
    // The rewrite, drop and delay settings are read just here, so without --relay they have no
    // effect.
    if (parser.isSet(relayOption)) {
        // Hands over the option texts as typed, in the order route, rewrites, drop share, delay
        // range. The rewrites come from values() because that option may be repeated; the others
        // are single values.
        const RelayOptions relayOptions{
            parser.value(relayOption), parser.values(relayRewriteOption),
            parser.value(relayDropOption), parser.value(relayDelayOption)};
        QString error;
        relay = relayOptions.createRelay(bindAddress, &error);
        // No relay means the options were not usable or it could not be set up; error then holds
        // the text to log. The program stops instead of running without the relay that was asked
        // for.
        if (!relay) {
            serverLog(error);
            return 1;
        }
    }

    BandwidthServer bandwidthServer;
    // Both settings are made before the server listens, so the first request already meets them.
    // With no option given the value is 30 seconds and requests are not refused.
    bandwidthServer.setGrantedSeconds({parser.value(bandwidthSecondsOption).toUInt()});
    bandwidthServer.setRefusing(parser.isSet(bandwidthRefuseOption));
    if (port(parser, bandwidthPortOption) != 0 &&
        !bandwidthServer.listen(bindAddress, port(parser, bandwidthPortOption)))
        return cannotListen(QStringLiteral("Bandwidth server"), port(parser, bandwidthPortOption));

    // Declared before the prober and the server that uses it, so it is destroyed after them. The
    // prober it hands out may depend on its open socket, so keep this order.
    IcmpHopProber echoes;
    // Starting point for both cases below: without --reversetraceroute-icmp, or when the raw
    // socket cannot be opened, this prober stays in place and every hop counts as unanswered.
    HopProber prober = unansweredHopProber();
    if (parser.isSet(reverseTracerouteIcmpOption)) {
        // Opening a raw socket normally needs root. Failure here is logged but does not end the
        // program, unlike a port that cannot be opened, so the server still answers clients, with
        // unanswered hops.
        if (echoes.open())
            prober = echoes.prober();
        else
            serverLog(QStringLiteral("reversetraceroute: no raw ICMP socket, hops go unanswered"));
    }
    // Takes its prober on construction, so the choice above has to be settled by now.
    ReverseTracerouteServer reverseTracerouteServer(prober);
    if (port(parser, reverseTraceroutePortOption) != 0 &&
        !reverseTracerouteServer.listen(bindAddress, port(parser, reverseTraceroutePortOption)))
        return cannotListen(QStringLiteral("Reverse traceroute server"),
                            port(parser, reverseTraceroutePortOption));

    FloodingPeer flooder;
    if (port(parser, floodPortOption) != 0 &&
        !flooder.listen(bindAddress, port(parser, floodPortOption)))
        return cannotListen(QStringLiteral("Flooding peer"), port(parser, floodPortOption));

    // Reached after every server that was switched on has its port, so a script can wait for this
    // line before it starts the probe. It names the bind address; the ports are those of the
    // options.
    serverLog(QStringLiteral("qova-test-server listening on %1").arg(parser.value(bindOption)));
    return app.exec();
}
