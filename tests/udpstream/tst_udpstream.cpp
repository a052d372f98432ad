#include "nettests/udpstream/streamjitter.h"
#include "nettests/udpstream/streampacket.h"
#include "nettests/udpstream/udpstream.h"
#include "nettests/udpstream/udpstreaminfo.h"
#include "relay/udprelay.h"
#include "stream/streamserver.h"

#include "common/spareloopback.h"
#include <QElapsedTimer>
#include <QNetworkDatagram>
#include <QRandomGenerator>

#include <QSignalSpy>
#include <QUdpSocket>
#include <QtEndian>
#include <QtTest>

#include <cmath>

namespace {

// Longest a complete stream may take: 20 s of packets plus the probe's
// timer and some room for a slow sanitizer build.
using Arrivals = QList<QPair<int, qint64>>; // sequence number, arrival time in ms

constexpr int streamWaitMs = UdpStream::finishTimeoutMs + 10000;

} // namespace

class TestUdpStream : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void packetRoundTrip();
    void reportFieldsAtTheirOffsets();
    void wrongSizedDatagramsRefused_data();
    void wrongSizedDatagramsRefused();
    void jitter_data();
    void jitter();
    void channelCountRefused_data();
    void channelCountRefused();
    void perfectPath();
    void noServer();
    void strayDatagramsNotCounted();
    void hostileFiguresStayRatios_data();
    void hostileFiguresStayRatios();
    void controlEchoesBounded();
    void socketErrorNamedUnquoted();
    void impairedPath_data();
    void impairedPath();
};

void TestUdpStream::initTestCase()
{
    qRegisterMetaType<uint16_t>("uint16_t");
}

void TestUdpStream::packetRoundTrip()
{
    const StreamPacket sent = StreamPacket::make(StreamPacket::Stream, 999);
    const QByteArray datagram = sent.toDatagram();
    QCOMPARE(datagram.size(), 172);
    QCOMPARE(datagram.left(6), QByteArray::fromHex("2222e7030000"));
    QCOMPARE(datagram.mid(6), QByteArray(166, '\0'));
    const std::optional<StreamPacket> received = StreamPacket::fromDatagram(datagram);
    QVERIFY(received);
    QCOMPARE(received->magic(), StreamPacket::magicValue);
    QCOMPARE(received->sequence(), quint16(999));
    QCOMPARE(received->type(), quint16(StreamPacket::Stream));
    QVERIFY(*received == sent);
}

void TestUdpStream::reportFieldsAtTheirOffsets()
{
    // Written from the report's layout: magic 0x2222, sequence 0, type 2,
    // then upstream received (987) at 30 and upstream jitter (4123456789 us)
    // at 34, little-endian; the rest zero.
    const QByteArray datagram = QByteArray::fromHex("22220000"
                                                    "0200") +
                                QByteArray(24, '\0') +
                                QByteArray::fromHex("db030000"
                                                    "15f5c6f5") +
                                QByteArray(134, '\0');
    QCOMPARE(datagram.size(), 172);
    const std::optional<StreamPacket> report = StreamPacket::fromDatagram(datagram);
    QVERIFY(report);
    QCOMPARE(report->type(), quint16(StreamPacket::Report));
    QCOMPARE(report->upstreamReceived(), 987);
    QCOMPARE(report->upstreamJitterMicros(), 4123456789u);
    QCOMPARE(StreamPacket::report(987, 4123456789u).toDatagram(), datagram);
}

void TestUdpStream::wrongSizedDatagramsRefused_data()
{
    QTest::addColumn<int>("size");
    QTest::newRow("empty") << 0;
    QTest::newRow("one byte short") << 171;
    QTest::newRow("one byte over") << 173;
}

void TestUdpStream::wrongSizedDatagramsRefused()
{
    QFETCH(int, size);
    QByteArray datagram = StreamPacket::make(StreamPacket::Control, 0).toDatagram();
    datagram.resize(size);
    QVERIFY(!StreamPacket::fromDatagram(datagram));
}

void TestUdpStream::jitter_data()
{
    QTest::addColumn<Arrivals>("arrivals");
    QTest::addColumn<double>("expected"); // NaN: no figure

    const double none = std::nan("");
    Arrivals spaced;
    for (int seq = 0; seq < 10; ++seq) {
        if (seq != 4)
            spaced.append({seq, 1000 + seq * 20});
    }
    QTest::newRow("exact 20 ms spacing with one packet missing") << spaced << 0.0;
    QTest::newRow("two packets only") << Arrivals{{0, 0}, {1, 20}} << none;
    QTest::newRow("nothing received") << Arrivals{} << none;
    // Steps of 10, 30, 10, 30 ms: mean 20, sample variance 400 / 3.
    QTest::newRow("alternating 10 and 30 ms")
        << Arrivals{{0, 0}, {1, 10}, {2, 40}, {3, 50}, {4, 80}} << std::sqrt(400.0 / 3.0);
    // 41 ms over two steps is 20 ms per step, truncated.
    QTest::newRow("gap shared by its steps, truncated")
        << Arrivals{{0, 0}, {1, 20}, {3, 61}} << 0.0;
    QTest::newRow("arrival order does not matter, sequence order does")
        << Arrivals{{4, 80}, {0, 0}, {3, 50}, {1, 10}, {2, 40}} << std::sqrt(400.0 / 3.0);
}

void TestUdpStream::jitter()
{
    QFETCH(Arrivals, arrivals);
    QFETCH(double, expected);
    QMap<quint16, qint64> map;
    for (const auto &arrival : arrivals)
        map.insert(quint16(arrival.first), arrival.second);
    const double result = interArrivalJitter(map);
    if (std::isnan(expected))
        QVERIFY2(std::isnan(result), qPrintable(QString::number(result)));
    else
        QVERIFY2(std::abs(result - expected) < 1e-9, qPrintable(QString::number(result)));
}

void TestUdpStream::channelCountRefused_data()
{
    QTest::addColumn<int>("channels");
    QTest::newRow("no channel") << 0;
    QTest::newRow("26 channels") << 26;
}

void TestUdpStream::channelCountRefused()
{
    QFETCH(int, channels);
    StreamServer server;
    const QHostAddress address = listenOnSpareLoopback(
        [&](const QHostAddress &a) { return server.listen(a, UdpStream::serverPort); });
    QVERIFY(!address.isNull());

    QTest::ignoreMessage(QtDebugMsg, "Maximum channels: 25");
    UdpStream test(QUuid::createUuid(), address, 7, channels);
    QSignalSpy finished(&test, &UdpStream::udpStreamFinished);
    QSignalSpy sessions(&server, &StreamServer::sessionStarted);
    QVERIFY(!test.start());
    // Checking for silence needs some time to pass.
    QVERIFY(!sessions.wait(200));
    QCOMPARE(finished.count(), 0);
}

void TestUdpStream::perfectPath()
{
    StreamServer server;
    server.setControlProbe(true);
    const QHostAddress address = listenOnSpareLoopback(
        [&](const QHostAddress &a) { return server.listen(a, UdpStream::serverPort); });
    QVERIFY(!address.isNull());
    QSignalSpy echoes(&server, &StreamServer::controlEchoed);

    const QUuid testCode = QUuid::createUuid();
    UdpStream test(testCode, address, 4711, 1);
    QSignalSpy finished(&test, &UdpStream::udpStreamFinished);
    QElapsedTimer clock;
    clock.start();
    QVERIFY(test.start());
    QVERIFY(finished.wait(streamWaitMs));
    const qint64 elapsed = clock.elapsed();
    QTest::qWait(50);
    QCOMPARE(finished.count(), 1);

    QCOMPARE(finished.at(0).at(0).toUuid(), testCode);
    QCOMPARE(finished.at(0).at(1).value<uint16_t>(), uint16_t(4711));
    const QJsonObject data = finished.at(0).at(2).toJsonObject();
    QCOMPARE(data.value("destination").toString(), address.toString());
    QCOMPARE(data.value("channel_count").toInt(), 1);
    QCOMPARE(data.value("downstream_packet_loss_ratio").toDouble(), 0.0);
    QCOMPARE(data.value("upstream_packet_loss_ratio").toDouble(), 0.0);
    QVERIFY(data.contains("downstream_jitter"));
    QVERIFY(data.contains("upstream_jitter"));
    QVERIFY2(elapsed < UdpStream::finishTimeoutMs, "ended by its timer, not by the last packet");

    // The server's control packet came back three times, unchanged.
    QCOMPARE(echoes.count(), 3);
    for (const QList<QVariant> &echo : qAsConst(echoes))
        QVERIFY(echo.at(0).toBool());
}

void TestUdpStream::noServer()
{
    // Nothing listens: the start packets draw ICMP port unreachable, a
    // socket error on every channel, and the test ends once, at once.
    QHostAddress address;
    {
        QUdpSocket probe;
        address = listenOnSpareLoopback(
            [&](const QHostAddress &a) { return probe.bind(a, UdpStream::serverPort); });
    }
    QVERIFY(!address.isNull());

    UdpStream test(QUuid::createUuid(), address, 9, 2);
    QSignalSpy finished(&test, &UdpStream::udpStreamFinished);
    QVERIFY(test.start());
    QVERIFY(finished.wait(5000));
    QTest::qWait(100);
    QCOMPARE(finished.count(), 1);
    const QJsonObject data = finished.at(0).at(2).toJsonObject();
    QCOMPARE(data.value("channel_count").toInt(), 2);
    QCOMPARE(data.value("downstream_packet_loss_ratio").toDouble(), 1.0);
    QCOMPARE(data.value("upstream_packet_loss_ratio").toDouble(), 1.0);
    QVERIFY(!data.contains("downstream_jitter"));
    QVERIFY(!data.contains("upstream_jitter"));
}

void TestUdpStream::strayDatagramsNotCounted()
{
    // A hand-driven server: datagrams the probe must not count, then two
    // good stream packets; once the probe's own stream runs the server goes
    // away, and the socket error ends the test at once.
    QUdpSocket server;
    const QHostAddress address = listenOnSpareLoopback(
        [&](const QHostAddress &a) { return server.bind(a, UdpStream::serverPort); });
    QVERIFY(!address.isNull());

    UdpStream test(QUuid::createUuid(), address, 3, 1);
    QSignalSpy finished(&test, &UdpStream::udpStreamFinished);
    QSignalSpy arrived(&server, &QUdpSocket::readyRead);
    QVERIFY(test.start());
    QVERIFY(arrived.wait(2000));
    const QNetworkDatagram start = server.receiveDatagram();
    QCOMPARE(StreamPacket::fromDatagram(start.data())->type(), quint16(StreamPacket::Control));

    QByteArray wrongMagic = StreamPacket::make(StreamPacket::Stream, 500).toDatagram();
    wrongMagic[0] = 0x23;
    const QByteArray good = StreamPacket::make(StreamPacket::Stream, 0).toDatagram();
    const QList<QByteArray> datagrams = {
        good.left(171), good + QByteArray(1, '\0'),
        wrongMagic,     StreamPacket::make(7, 501).toDatagram(),
        good,           StreamPacket::make(StreamPacket::Stream, 1).toDatagram(),
    };
    QTest::ignoreMessage(QtDebugMsg, "Error: Wrong size datagram received. 171");
    QTest::ignoreMessage(QtDebugMsg, "Error: Wrong size datagram received. 173");
    QTest::ignoreMessage(QtDebugMsg, "UNKNOWN REPORT TYPE");
    for (const QByteArray &datagram : datagrams)
        server.writeDatagram(datagram, start.senderAddress(), quint16(start.senderPort()));

    // The probe's second stream packet leaves 20 ms after the first good
    // one arrived: everything sent before has been read by then.
    bool secondSeen = false;
    for (int i = 0; i < 20 && !secondSeen; ++i) {
        QVERIFY(server.hasPendingDatagrams() || arrived.wait(2000));
        while (server.hasPendingDatagrams()) {
            const auto packet = StreamPacket::fromDatagram(server.receiveDatagram().data());
            secondSeen = secondSeen || (packet && packet->type() == StreamPacket::Stream &&
                                        packet->sequence() == 1);
        }
    }
    QVERIFY(secondSeen);
    server.close();

    QVERIFY(finished.wait(5000));
    const QJsonObject data = finished.at(0).at(2).toJsonObject();
    QCOMPARE(data.value("downstream_packet_loss_ratio").toDouble(), double(0.998f));
    QVERIFY2(!data.contains("downstream_jitter"), "two packets give no jitter");
    QCOMPARE(data.value("upstream_packet_loss_ratio").toDouble(), 1.0);
    QVERIFY(!data.contains("upstream_jitter"));
}

void TestUdpStream::hostileFiguresStayRatios_data()
{
    QTest::addColumn<int>("firstSequence");
    QTest::addColumn<int>("streamPackets"); // sequence numbers from the first on
    QTest::addColumn<int>("reportedReceived");
    QTest::addColumn<double>("downstreamLoss");
    QTest::addColumn<double>("upstreamLoss");

    QTest::newRow("sequence numbers up to 2999: no loss, not less")
        << 0 << 3000 << 1000 << 0.0 << 0.0;
    QTest::newRow("a server numbering from 500: its 1000 packets all count")
        << 500 << 1000 << 1000 << 0.0 << 0.0;
    QTest::newRow("5000 reported received: no loss, not less") << 0 << 1000 << 5000 << 0.0 << 0.0;
    QTest::newRow("-5 reported received: everything lost") << 0 << 500 << -5 << 0.5 << 1.0;
}

void TestUdpStream::hostileFiguresStayRatios()
{
    QFETCH(int, firstSequence);
    QFETCH(int, streamPackets);
    QFETCH(int, reportedReceived);
    QFETCH(double, downstreamLoss);
    QFETCH(double, upstreamLoss);

    QUdpSocket sink;
    const QHostAddress address = listenOnSpareLoopback(
        [&](const QHostAddress &a) { return sink.bind(a, UdpStream::serverPort); });
    QVERIFY(!address.isNull());
    UdpStream test(QUuid::createUuid(), address, 5, 1);
    QSignalSpy finished(&test, &UdpStream::udpStreamFinished);
    QVERIFY(test.start());
    for (int sequence = firstSequence; sequence < firstSequence + streamPackets; ++sequence)
        test.receiveDatagram(
            0, StreamPacket::make(StreamPacket::Stream, quint16(sequence)).toDatagram());
    test.receiveDatagram(0, StreamPacket::report(reportedReceived, 2500).toDatagram());
    test.handleUDPStreamFinished();

    QCOMPARE(finished.count(), 1);
    const QJsonObject data = finished.at(0).at(2).toJsonObject();
    QCOMPARE(data.value("downstream_packet_loss_ratio").toDouble(), downstreamLoss);
    QCOMPARE(data.value("upstream_packet_loss_ratio").toDouble(), upstreamLoss);
}

void TestUdpStream::socketErrorNamedUnquoted()
{
    UdpStream test(QUuid::createUuid(), QHostAddress::LocalHost, 7, 1);
    QSignalSpy finished(&test, &UdpStream::udpStreamFinished);
    QTest::ignoreMessage(QtDebugMsg, "Socket Error HostNotFoundError");
    test.handleSocketError(QAbstractSocket::HostNotFoundError);
    QVERIFY(finished.count() == 1 || finished.wait(2000));
}

void TestUdpStream::controlEchoesBounded()
{
    // A server that sends its control packet over and over, or mirrors our
    // echoes back, gets three echoes a second (nine datagrams), not one per
    // packet: echoing everything would let the traffic grow with each round.
    QUdpSocket server;
    const QHostAddress address = listenOnSpareLoopback(
        [&](const QHostAddress &a) { return server.bind(a, UdpStream::serverPort); });
    QVERIFY(!address.isNull());
    UdpStream test(QUuid::createUuid(), address, 6, 1);
    QSignalSpy arrived(&server, &QUdpSocket::readyRead);
    QVERIFY(test.start());
    const StreamPacket control = StreamPacket::make(StreamPacket::Control, 77);
    for (int i = 0; i < 10; ++i)
        test.receiveDatagram(0, control.toDatagram());

    constexpr int expected = 3 + 3 * UdpStreamInfo::maximumEchoesPerSecond; // start packet too
    int controls = 0;
    auto drain = [&] {
        while (server.hasPendingDatagrams()) {
            const auto packet = StreamPacket::fromDatagram(server.receiveDatagram().data());
            controls += packet && packet->type() == StreamPacket::Control;
        }
    };
    for (int i = 0; i < 50 && controls < expected; ++i) {
        QVERIFY(server.hasPendingDatagrams() || arrived.wait(2000));
        drain();
    }
    QCOMPARE(controls, expected);
    // The last copies leave 40 ms after their echo was decided.
    QTest::qWait(300);
    drain();
    QCOMPARE(controls, expected);
}

void TestUdpStream::impairedPath_data()
{
    QTest::addColumn<int>("channels");
    QTest::addColumn<double>("dropShare");
    QTest::addColumn<int>("maxDelayMs");

    // Low enough that losing all three copies of a start packet or report
    // is practically impossible, high enough to count.
    QTest::newRow("2 % dropped each way on 25 channels") << 25 << 0.02 << 0;
    QTest::newRow("downstream delayed by 0 to 16 ms") << 1 << 0.0 << 16;
}

void TestUdpStream::impairedPath()
{
    QFETCH(int, channels);
    QFETCH(double, dropShare);
    QFETCH(int, maxDelayMs);

    StreamServer server;
    QVERIFY(server.listen(QHostAddress::LocalHost, 0));
    UdpRelay relay(QHostAddress::LocalHost, server.port());
    relay.setDropShare(UdpRelay::Upstream, dropShare);
    relay.setDropShare(UdpRelay::Downstream, dropShare);
    relay.setDelay(UdpRelay::Downstream, 0, maxDelayMs);
    const QHostAddress address = listenOnSpareLoopback(
        [&](const QHostAddress &a) { return relay.listen(a, UdpStream::serverPort); });
    QVERIFY(!address.isNull());

    UdpStream test(QUuid::createUuid(), address, 1, channels);
    QSignalSpy finished(&test, &UdpStream::udpStreamFinished);
    QVERIFY(test.start());
    QVERIFY(finished.wait(streamWaitMs));
    const QJsonObject data = finished.at(0).at(2).toJsonObject();
    qInfo().noquote() << QJsonDocument(data).toJson(QJsonDocument::Compact);
    QCOMPARE(data.value("channel_count").toInt(), channels);

    // Loss within four standard deviations of the binomial distribution.
    const double packets = channels * 1000.0;
    const double tolerance = 4 * std::sqrt(dropShare * (1 - dropShare) / packets) + 1e-9;
    const double downstreamLoss = data.value("downstream_packet_loss_ratio").toDouble();
    const double upstreamLoss = data.value("upstream_packet_loss_ratio").toDouble();
    QVERIFY2(std::abs(downstreamLoss - dropShare) <= tolerance,
             qPrintable(QString::number(downstreamLoss)));
    QVERIFY2(std::abs(upstreamLoss - dropShare) <= tolerance,
             qPrintable(QString::number(upstreamLoss)));

    if (maxDelayMs > 0) {
        // Independent uniform delays d of 0..D whole ms spread each
        // inter-arrival time by d2 - d1: its standard deviation is
        // sqrt(2 Var d) = sqrt(((D + 1)^2 - 1) / 6). Whole-millisecond
        // timestamps and late timer wake-ups on a busy machine add to it.
        const double expected = std::sqrt((std::pow(maxDelayMs + 1, 2) - 1) / 6.0);
        const double jitter = data.value("downstream_jitter").toDouble(-1);
#ifdef Q_OS_WIN
        // Under Wine the sender's and the delaying server's timers wake late
        // by whole milliseconds more often on a loaded machine: 11.3, 11.8
        // and 15.3 ms were seen for about 6.9, and 4.7 ms on the path left
        // alone. The bounds still catch an unsmoothed or misattributed
        // figure; a swapped direction fails the lower bound anyway.
        const double above = 3.0;
        const double untouched = 1.5;
#else
        const double above = 1.5;
        const double untouched = 0.5;
#endif
        QVERIFY2(
            jitter > expected * 0.85 && jitter < expected * above,
            qPrintable(
                QStringLiteral("jitter %1 ms, expected about %2 ms").arg(jitter).arg(expected)));
        // The upstream path was left alone.
        QVERIFY(data.value("upstream_jitter").toDouble(-1) < expected * untouched);
    }
}

QTEST_GUILESS_MAIN(TestUdpStream)
#include "tst_udpstream.moc"
