// Writes the seed corpora of the harnesses: what the reference servers and
// the shared codecs really send, one file per seed, into
// <corpus root>/<harness>/. Run by scripts/fuzz.sh --seeds.
#include "engine/commandrequest.h"
#include "nettests/bandwidth/bandwidthreply.h"
#include "nettests/dns/dnsmessage.h"
#include "nettests/natbinding/natbindingmessage.h"
#include "nettests/reversetraceroute/reversetracerouteanswer.h"
#include "nettests/sipalg/sipalgwire.h"
#include "nettests/udpping/udppingdatagram.h"
#include "nettests/udpstream/streampacket.h"
#include "platform/icmppacket.h"
#include "sip/siptestserver.h"

#include <QCoreApplication>
#include <QDir>
#include <QEventLoop>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QNetworkDatagram>
#include <QTimer>
#include <QUdpSocket>
#include <QtEndian>

#include <cstdio>

namespace {

QDir corpusRoot;
int failures = 0;

void write(const QString &harness, const QString &name, const QByteArray &bytes)
{
    corpusRoot.mkpath(harness);
    QFile file(corpusRoot.filePath(harness + QLatin1Char('/') + name));
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate) ||
        file.write(bytes) != bytes.size()) {
        std::fprintf(stderr, "cannot write %s\n", qPrintable(file.fileName()));
        ++failures;
    }
}

QByteArray json(const QJsonObject &object)
{
    return QJsonDocument(object).toJson(QJsonDocument::Compact);
}

QJsonObject commandItem(const QString &type, const QString &state, const QString &request,
                        const QString &arguments, int period)
{
    return {
        {QStringLiteral("id"), QStringLiteral("req-") + request.toLower()},
        {QStringLiteral("testCode"), QStringLiteral("6f1c2d3e-4b5a-4c7d-8e9f-a0b1c2d3e4f5")},
        {QStringLiteral("timestamp"), QStringLiteral("2026-12-15T05:00:00Z")},
        {QStringLiteral("dateStart"), QStringLiteral("2026-12-15T05:00:00Z")},
        {QStringLiteral("dateEnd"), QStringLiteral("2026-12-16T05:00:00Z")},
        {QStringLiteral("executionState"), state},
        {QStringLiteral("requestType"), type},
        {QStringLiteral("request"), request},
        {QStringLiteral("arguments"), arguments},
        {QStringLiteral("requestTestNote"), QStringLiteral("from the portal")},
        {QStringLiteral("period"), period},
    };
}

void writeCloudSeeds()
{
    const QJsonObject immediate =
        commandItem(RequestType::Immediate, ExecutionState::Requested, QStringLiteral("TST_TCP"),
                    QStringLiteral("192.0.2.10 5060"), 0);
    const QJsonObject scheduled =
        commandItem(RequestType::Scheduled, ExecutionState::Requested,
                    QStringLiteral("TST_UDPPING"), QStringLiteral("192.0.2.10"), 300);
    QJsonObject dns = commandItem(RequestType::Immediate, ExecutionState::Requested,
                                  QStringLiteral("TST_DNS"), QString(), 0);
    dns.remove(QStringLiteral("arguments"));
    dns.insert(QStringLiteral("parameters"),
               QJsonObject{{QStringLiteral("request_type"), QStringLiteral("SRV")},
                           {QStringLiteral("name"), QStringLiteral("_sip._udp.qova.example")}});
    QJsonObject cancelled = scheduled;
    cancelled.insert(QStringLiteral("executionState"), ExecutionState::Cancelled);

    write(QStringLiteral("commandrequest"), QStringLiteral("immediate-tcp"), json(immediate));
    write(QStringLiteral("commandrequest"), QStringLiteral("scheduled-udpping"), json(scheduled));
    write(QStringLiteral("commandrequest"), QStringLiteral("dns-parameters"), json(dns));

    write(QStringLiteral("pollreply"), QStringLiteral("three-items"),
          json({{QStringLiteral("items"), QJsonArray{immediate, scheduled, dns}}}));
    write(QStringLiteral("pollreply"), QStringLiteral("cancel-and-invalid"),
          json({{QStringLiteral("items"), QJsonArray{cancelled, QJsonObject{}}}}));
    write(QStringLiteral("pollreply"), QStringLiteral("no-items"), "{\"items\":[]}");

    const QJsonObject destination{{QStringLiteral("name"), QStringLiteral("Frankfurt")},
                                  {QStringLiteral("ip"), QStringLiteral("192.0.2.1")}};
    const QJsonObject second{{QStringLiteral("name"), QStringLiteral("Dublin")},
                             {QStringLiteral("ip"), QStringLiteral("2001:db8::1")}};
    write(QStringLiteral("destinations"), QStringLiteral("two-destinations"),
          json({{QStringLiteral("items"), QJsonArray{destination, second}}}));
    write(QStringLiteral("destinations"), QStringLiteral("items-not-array"),
          json({{QStringLiteral("items"), destination}}));

    write(QStringLiteral("prequalreply"), QStringLiteral("created"),
          json({{QStringLiteral("id"), QStringLiteral("pq-8f14e45f")},
                {QStringLiteral("status"), QStringLiteral("created")}}));
    write(QStringLiteral("prequalreply"), QStringLiteral("id-with-separators"),
          json({{QStringLiteral("id"), QStringLiteral("../x?y#z")}}));
}

void writeDatagramSeeds()
{
    write(QStringLiteral("udpping"), QStringLiteral("echo"), UDPPingDatagram{0x1234, 7}.encode());

    NatBindingMessage nat;
    nat.identifier = 7;
    nat.testCode = QUuid::fromString(QStringLiteral("{6f1c2d3e-4b5a-4c7d-8e9f-a0b1c2d3e4f5}"));
    nat.interval = 30;
    write(QStringLiteral("natbinding"), QStringLiteral("answer"), nat.encode());

    write(QStringLiteral("streampacket"), QStringLiteral("stream"),
          StreamPacket::make(StreamPacket::Stream, 42).toDatagram());
    write(QStringLiteral("streampacket"), QStringLiteral("control"),
          StreamPacket::make(StreamPacket::Control, 0).toDatagram());
    write(QStringLiteral("streampacket"), QStringLiteral("report"),
          StreamPacket::report(998, 1500).toDatagram());

    BandwidthReply accept;
    accept.upstream = 1;
    accept.duration = 10;
    write(QStringLiteral("bandwidthreply"), QStringLiteral("accept"), accept.encode());
    BandwidthReply refuse;
    refuse.magic = BandwidthReply::RefuseMagic;
    write(QStringLiteral("bandwidthreply"), QStringLiteral("refuse"), refuse.encode());

    ReverseTracerouteAnswer hop;
    hop.depth = 3;
    hop.nodeAddress = 0x0a000001;
    hop.targetAddress = 0xc0000264;
    hop.roundTrip = 12;
    write(QStringLiteral("reversetracerouteanswer"), QStringLiteral("hop"), hop.encode());

    const QList<QHostAddress> addresses{QHostAddress(QStringLiteral("192.0.2.1")),
                                        QHostAddress(QStringLiteral("192.0.2.2"))};
    const QList<DnsMessage::ServiceRecord> services{
        {QStringLiteral("sip1.qova.example"), 5060, 10, 1},
        {QStringLiteral("sip2.qova.example"), 5060, 5, 2}};
    write(QStringLiteral("dnsmessage"), QStringLiteral("a-answer"),
          DnsMessage::response(0x0102, QStringLiteral("qova.example"), DnsMessage::A, 0, addresses,
                               {}));
    write(QStringLiteral("dnsmessage"), QStringLiteral("srv-answer"),
          DnsMessage::response(0x0304, QStringLiteral("_sip._udp.sip.qova.example"),
                               DnsMessage::SRV, 0, {}, services));
    write(QStringLiteral("dnsmessage"), QStringLiteral("nxdomain"),
          DnsMessage::response(0x0506, QStringLiteral("qova.example"), DnsMessage::A, 3, {}, {}));
}

// An IPv4 header as a raw ICMP socket delivers it, without options.
QByteArray ipHeader(quint32 source, quint32 destination, int payloadSize)
{
    QByteArray header(20, '\0');
    auto *out = reinterpret_cast<uchar *>(header.data());
    out[0] = 0x45;
    qToBigEndian<quint16>(quint16(20 + payloadSize), out + 2);
    out[8] = 64;
    out[9] = 1; // ICMP
    qToBigEndian<quint32>(source, out + 12);
    qToBigEndian<quint32>(destination, out + 16);
    return header;
}

void writeIcmpSeeds()
{
    // The harness waits for the echo (0x1234, 7) to 192.0.2.1 from 10.0.0.2.
    const quint32 probe = 0x0a000002, destination = 0xc0000201, router = 0x0a000001;
    const QByteArray request = Platform::IcmpPacket::echoRequest(0x1234, 7, QByteArray(32, 'q'));

    QByteArray reply = request;
    reply[0] = char(Platform::IcmpPacket::EchoReply);
    reply[2] = reply[3] = 0;
    const quint16 sum = Platform::IcmpPacket::checksum(reply.constData(), reply.size());
    qToBigEndian<quint16>(sum, reinterpret_cast<uchar *>(reply.data()) + 2);
    write(QStringLiteral("icmpanswer"), QStringLiteral("echo-reply"),
          ipHeader(destination, probe, reply.size()) + reply);

    const QByteArray quoted = ipHeader(probe, destination, request.size()) + request.left(8);
    QByteArray exceeded(8, '\0');
    exceeded[0] = char(Platform::IcmpPacket::TimeExceeded);
    exceeded += quoted;
    write(QStringLiteral("icmpanswer"), QStringLiteral("time-exceeded"),
          ipHeader(router, probe, exceeded.size()) + exceeded);
}

// The three replies the SIP test server sends to one INVITE, caught on
// loopback as the probe would receive them.
bool writeSipSeeds(SipTestServer::Fault fault, const QString &prefix)
{
    SipTestServer server;
    server.setFault(fault);
    if (!server.listen(QHostAddress::LocalHost, 0))
        return false;
    QUdpSocket probe;
    if (!probe.bind(QHostAddress(QHostAddress::LocalHost), 0))
        return false;
    const QString invite =
        QStringLiteral("INVITE sip:zelk@127.0.0.1:%1 SIP/2.0\r\n"
                       "Via: SIP/2.0/UDP 127.0.0.1:%2;branch=z9hG4bK5f3a9c0e1b7d\r\n"
                       "Max-Forwards: 70\r\n"
                       "To: <sip:zels-sip-test@127.0.0.1:%1>\r\n"
                       "From: \"ZELK\" <sip:zelk@qova.example>;tag=4711\r\n"
                       "Call-ID: 1234567@127.0.0.1\r\n"
                       "CSeq: 1 INVITE\r\n"
                       "Content-Type: application/sdp\r\n"
                       "Content-Length: 0\r\n\r\n")
            .arg(server.port())
            .arg(probe.localPort());
    probe.writeDatagram(invite.toLatin1(), QHostAddress::LocalHost, server.port());

    QEventLoop loop;
    QTimer::singleShot(5000, &loop, &QEventLoop::quit);
    int received = 0;
    QObject::connect(&probe, &QUdpSocket::readyRead, &loop, [&] {
        while (probe.hasPendingDatagrams() && received < 3) {
            const QByteArray datagram =
                probe.receiveDatagram(SipAlgWire::maximumDatagramSize).data();
            write(QStringLiteral("sipreply"), prefix + QString::number(++received), datagram);
        }
        if (received == 3)
            loop.quit();
    });
    loop.exec();
    return received == 3;
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s CORPUS_ROOT\n", argv[0]);
        return 2;
    }
    corpusRoot = QDir(QString::fromLocal8Bit(argv[1]));
    writeCloudSeeds();
    writeDatagramSeeds();
    writeIcmpSeeds();
    if (!writeSipSeeds(SipTestServer::Fault::None, QStringLiteral("reply-")) ||
        !writeSipSeeds(SipTestServer::Fault::SpaceAfterColon,
                       QStringLiteral("space-after-colon-"))) {
        std::fprintf(stderr, "the SIP test server did not answer\n");
        ++failures;
    }
    return failures ? 1 : 0;
}
