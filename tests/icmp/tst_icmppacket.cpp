#include "platform/icmppacket.h"

#include <QtTest>

using namespace Platform;

// Recognising the answer to one echo among everything a raw ICMP socket
// receives: the wrong answers and every truncation are refused.
class TestIcmpPacket : public QObject
{
    Q_OBJECT

private slots:
    void echoRequestCarriesValidChecksum();
    void matchAnswer_data();
    void matchAnswer();
    void truncatedAnswersAreRefused();
};

namespace {

const uint32_t probe = 0xC6120102;       // 198.18.1.2
const uint32_t destination = 0xC6120202; // 198.18.2.2
const uint32_t router = 0xC6120101;      // 198.18.1.1
const uint16_t identifier = 0x1234;
const uint16_t sequence = 7;

QByteArray ipHeader(uint32_t source, uint32_t target, int payload, uint8_t protocol = 1)
{
    QByteArray header(20, '\0');
    header[0] = char(0x45);
    const int total = 20 + payload;
    header[2] = char(total >> 8);
    header[3] = char(total & 0xff);
    header[8] = char(64);
    header[9] = char(protocol);
    for (int i = 0; i < 4; ++i) {
        header[12 + i] = char(source >> (24 - 8 * i));
        header[16 + i] = char(target >> (24 - 8 * i));
    }
    return header;
}

QByteArray echoReply(uint32_t from, uint16_t id, uint16_t seq)
{
    QByteArray icmp = IcmpPacket::echoRequest(id, seq, QByteArray(1, '\0'));
    icmp[0] = char(IcmpPacket::EchoReply);
    return ipHeader(from, probe, icmp.size()) + icmp;
}

// A router's error quoting our request's IP header and first 8 bytes.
QByteArray routerError(uint8_t type, uint32_t quotedTarget, uint16_t id, uint16_t seq)
{
    const QByteArray request = IcmpPacket::echoRequest(id, seq, QByteArray(1, '\0'));
    const QByteArray quoted = ipHeader(probe, quotedTarget, request.size()) + request.left(8);
    QByteArray icmp(8, '\0');
    icmp[0] = char(type);
    icmp += quoted;
    return ipHeader(router, probe, icmp.size()) + icmp;
}

} // namespace

void TestIcmpPacket::echoRequestCarriesValidChecksum()
{
    const QByteArray request = IcmpPacket::echoRequest(identifier, sequence, QByteArray(1, '\0'));
    QCOMPARE(request.size(), 9);
    QCOMPARE(uint8_t(request[0]), uint8_t(IcmpPacket::EchoRequest));
    // Summing a message together with its checksum gives zero.
    QCOMPARE(IcmpPacket::checksum(request.constData(), request.size()), uint16_t(0));
}

void TestIcmpPacket::matchAnswer_data()
{
    QTest::addColumn<QByteArray>("datagram");
    QTest::addColumn<bool>("matches");
    QTest::addColumn<uint32_t>("source");

    QTest::newRow("the destination's echo reply")
        << echoReply(destination, identifier, sequence) << true << destination;
    QTest::newRow("echo reply to another identifier")
        << echoReply(destination, identifier + 1, sequence) << false << 0u;
    QTest::newRow("echo reply to another sequence")
        << echoReply(destination, identifier, sequence + 1) << false << 0u;
    QTest::newRow("echo reply from another host")
        << echoReply(router, identifier, sequence) << false << 0u;
    QTest::newRow("router's time exceeded quoting our request")
        << routerError(IcmpPacket::TimeExceeded, destination, identifier, sequence) << true
        << router;
    QTest::newRow("router's unreachable quoting our request")
        << routerError(IcmpPacket::DestinationUnreachable, destination, identifier, sequence)
        << true << router;
    QTest::newRow("time exceeded quoting another echo's sequence")
        << routerError(IcmpPacket::TimeExceeded, destination, identifier, sequence + 1) << false
        << 0u;
    QTest::newRow("time exceeded quoting a request to elsewhere")
        << routerError(IcmpPacket::TimeExceeded, router, identifier, sequence) << false << 0u;
    QByteArray notIcmp = echoReply(destination, identifier, sequence);
    notIcmp[9] = char(17);
    QTest::newRow("not an ICMP datagram") << notIcmp << false << 0u;
    QByteArray badHeaderLength = echoReply(destination, identifier, sequence);
    badHeaderLength[0] = char(0x44);
    QTest::newRow("IP header length below 20") << badHeaderLength << false << 0u;
    QByteArray request = echoReply(destination, identifier, sequence);
    request[20] = char(IcmpPacket::EchoRequest);
    QTest::newRow("someone's echo request") << request << false << 0u;
}

void TestIcmpPacket::matchAnswer()
{
    QFETCH(QByteArray, datagram);
    QFETCH(bool, matches);
    QFETCH(uint32_t, source);
    IcmpPacket::Answer answer;
    QCOMPARE(IcmpPacket::matchAnswer(datagram, destination, identifier, sequence, &answer),
             matches);
    if (matches)
        QCOMPARE(answer.source, source);
}

void TestIcmpPacket::truncatedAnswersAreRefused()
{
    const QByteArray answers[] = {
        echoReply(destination, identifier, sequence),
        routerError(IcmpPacket::TimeExceeded, destination, identifier, sequence),
    };
    for (const QByteArray &answer : answers) {
        // The reply's data byte is not needed; everything before it is.
        const int needed = answer.size() - (uint8_t(answer[20]) == IcmpPacket::EchoReply ? 1 : 0);
        IcmpPacket::Answer parsed;
        for (int size = 0; size < needed; ++size)
            QVERIFY2(!IcmpPacket::matchAnswer(answer.left(size), destination, identifier, sequence,
                                              &parsed),
                     qPrintable(QStringLiteral("accepted %1 of %2 bytes").arg(size).arg(needed)));
    }
}

QTEST_GUILESS_MAIN(TestIcmpPacket)
#include "tst_icmppacket.moc"
