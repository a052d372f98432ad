// The provider's test servers in one program: each protocol listens on its
// usual port unless told otherwise on the command line.
#include "bandwidth/bandwidthserver.h"
#include "common/serverlog.h"
#include "reversetraceroute/icmphopprober.h"
#include "reversetraceroute/reversetracerouteserver.h"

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
    QCommandLineOption bandwidthPortOption(QStringLiteral("bandwidth-port"),
                                           QStringLiteral("Bandwidth server port"),
                                           QStringLiteral("port"), QStringLiteral("5970"));
    QCommandLineOption bandwidthSecondsOption(
        QStringLiteral("bandwidth-seconds"),
        QStringLiteral("Seconds granted to each bandwidth phase"), QStringLiteral("seconds"),
        QStringLiteral("30"));
    QCommandLineOption bandwidthRefuseOption(QStringLiteral("bandwidth-refuse"),
                                             QStringLiteral("Refuse every bandwidth request"));
    QCommandLineOption reverseTraceroutePortOption(QStringLiteral("reversetraceroute-port"),
                                                   QStringLiteral("Reverse traceroute server port"),
                                                   QStringLiteral("port"), QStringLiteral("10012"));
    QCommandLineOption reverseTracerouteIcmpOption(
        QStringLiteral("reversetraceroute-icmp"),
        QStringLiteral("Trace with real ICMP echoes (needs root); else every hop is unanswered"));
    parser.addOptions({bandwidthPortOption, bandwidthSecondsOption, bandwidthRefuseOption,
                       reverseTraceroutePortOption, reverseTracerouteIcmpOption});
    parser.process(app);
    const QHostAddress bindAddress(parser.value(bindOption));

    BandwidthServer bandwidthServer;
    bandwidthServer.setGrantedSeconds({parser.value(bandwidthSecondsOption).toUInt()});
    bandwidthServer.setRefusing(parser.isSet(bandwidthRefuseOption));
    if (!bandwidthServer.listen(bindAddress, quint16(parser.value(bandwidthPortOption).toUInt())))
        serverLog(QStringLiteral("bandwidth: cannot listen"));

    IcmpHopProber echoes;
    HopProber prober = unansweredHopProber();
    if (parser.isSet(reverseTracerouteIcmpOption)) {
        if (echoes.open())
            prober = echoes.prober();
        else
            serverLog(QStringLiteral("reversetraceroute: no raw ICMP socket, hops go unanswered"));
    }
    ReverseTracerouteServer reverseTracerouteServer(prober);
    if (!reverseTracerouteServer.listen(
            bindAddress, quint16(parser.value(reverseTraceroutePortOption).toUInt())))
        serverLog(QStringLiteral("reversetraceroute: cannot listen"));

    serverLog(QStringLiteral("qova-test-server listening on %1").arg(parser.value(bindOption)));
    return app.exec();
}
