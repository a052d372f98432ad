/*
 * Checks a UDP ping at three levels: the six bytes of a probe, the figures computed from given
 * round trips, and complete runs over loopback sockets. The data-driven tests take their rows from
 * the matching _data slots. Most whole runs go through runPing(), which starts a ping, waits for
 * its finished signal and hands back the JSON result, while the server's faults decide how many
 * echoes should count. Expected debug messages have to be announced before the run that logs them,
 * because Qt Test fails a test whose announced message never comes.
 */
#include "nettests/udpping/udpping.h"
#include "nettests/udpping/udppingdatagram.h"
#include "nettests/udpping/udppingstats.h"
#include "udpecho/udpechoserver.h"

#include <QJsonDocument>
#include <QNetworkDatagram>
#include <QSignalSpy>
#include <QtTest>

#include <cmath>

// Needed for the fault settings to travel through a test data column and QFETCH.
Q_DECLARE_METATYPE(UdpEchoFaults)

// UDP ping: the probe format, the statistics over given round trips, and
// whole runs against the echo server on loopback, well-behaved or not.
class TestUDPPing : public QObject
{
    Q_OBJECT

private slots:
    // The finished signal spells its argument type this way, and QSignalSpy can record it only
    // once that name is registered.
    void initTestCase() { qRegisterMetaType<uint16_t>("uint16_t"); }
    void datagramRoundTrip();
    void datagramOfWrongLengthIsNoProbe_data();
    void datagramOfWrongLengthIsNoProbe();
    void probesOnTheWireCountFromZero();

    void statistics_data();
    void statistics();

    void againstEchoServer_data();
    void againstEchoServer();
    void earlyFinishOnceAllAnswered();
    void refusedPortEndsTheTest();
    void againstTestServerProgram();
};

// Declared ahead because statistics_data() uses it before its definition.
QList<qint64> lostProbes(int count);

void TestUDPPing::datagramRoundTrip()
{
    // All six bytes differ, so a swapped or misplaced byte shows up: 0xBEEF becomes ef be and
    // 0x01020304 becomes 04 03 02 01.
    const UDPPingDatagram probe{0xBEEF, 0x01020304};
    const QByteArray bytes = probe.encode();
    QCOMPARE(bytes, QByteArray::fromHex("efbe04030201"));
    const auto decoded = UDPPingDatagram::decode(bytes.constData(), bytes.size());
    QVERIFY(decoded);
    QVERIFY(*decoded == probe);
}

void TestUDPPing::datagramOfWrongLengthIsNoProbe_data()
{
    QTest::addColumn<QByteArray>("bytes");
    // A probe is 6 bytes long; the rows take nothing at all and the lengths just below and just
    // above.
    QTest::newRow("empty") << QByteArray();
    QTest::newRow("truncated to 5 bytes") << QByteArray(5, '\x01');
    QTest::newRow("one byte too long") << QByteArray(7, '\x01');
}

void TestUDPPing::datagramOfWrongLengthIsNoProbe()
{
    QFETCH(QByteArray, bytes);
    QVERIFY(!UDPPingDatagram::decode(bytes.constData(), bytes.size()));
}

void TestUDPPing::probesOnTheWireCountFromZero()
{
    // A bare socket in place of the echo server: the bytes as they arrive.
    QUdpSocket server;
    QVERIFY(server.bind(QHostAddress(QHostAddress::LocalHost), 0));
    // Three probes 5 ms apart. Nobody answers, so the test ends only after its final wait of 300
    // ms.
    UDPPing ping(QUuid::createUuid(), QHostAddress::LocalHost, server.localPort(), 3, 5, 0xBEEF,
                 300);
    QSignalSpy finished(&ping, &UDPPing::udpPingFinished);
    QVERIFY(ping.start());
    QVERIFY(finished.wait(10000));
    QByteArrayList datagrams;
    // Reads past the three expected datagrams, so that a surplus probe fails the comparison; the
    // limit of 10 keeps the loop finite.
    for (int i = 0; i < 10 && server.hasPendingDatagrams(); ++i)
        datagrams << server.receiveDatagram().data();
    // Identifier, then the sequence from 0, both little-endian.
    QCOMPARE(datagrams, (QByteArrayList{QByteArray::fromHex("efbe00000000"),
                                        QByteArray::fromHex("efbe01000000"),
                                        QByteArray::fromHex("efbe02000000")}));
}

void TestUDPPing::statistics_data()
{
    QTest::addColumn<QList<qint64>>("roundTrips");
    QTest::addColumn<int>("received");
    QTest::addColumn<double>("lossRatio");
    QTest::addColumn<int>("minimum");
    QTest::addColumn<double>("average");
    QTest::addColumn<int>("maximum");
    QTest::addColumn<double>("stddev");
    QTest::addColumn<QString>("lossText");

    QList<qint64> all;
    for (int i = 0; i < 250; ++i)
        all << 10 + i % 5; // 10..14, 50 of each
    // The squared deviations from 12 are 4, 1, 0, 1, 4, fifty times each: 500 in all, divided by
    // 249 for the sample variance.
    QTest::newRow("all 250 received")
        << all << 250 << 0.0 << 10 << 12.0 << 14 << std::sqrt(500.0 / 249) << QString("0");

    QList<qint64> most = all;
    // A round trip of -1 stands for a lost probe. Five of 250 give the ratio 0.02, and the row's
    // deviation of -1.0 tells statistics() to skip that comparison.
    for (int i : {3, 60, 61, 200, 249})
        most[i] = -1;
    // The five lost are 13, 10, 11, 10, 14: 58 out of 3000 leaves 2942.
    QTest::newRow("245 of 250 received")
        << most << 245 << 0.02 << 10 << 2942.0 / 245 << 14 << -1.0 << QString("2");

    QList<qint64> one = lostProbes(250);
    // One answer leaves 249 of 250 lost, a ratio of 0.996. Minimum, average and maximum coincide,
    // and the deviation is 0 rather than a division by zero.
    one[17] = 42;
    QTest::newRow("one received") << one << 1 << 0.996 << 42 << 42.0 << 42 << 0.0
                                  << QString("99.6");
    QTest::newRow("none received")
        << lostProbes(250) << 0 << 1.0 << 0 << 0.0 << 0 << 0.0 << QString("100");
    // With nothing sent the loss is 0 / 0, so the ratio is NaN while the round-trip figures stay
    // 0.
    QTest::newRow("none sent") << QList<qint64>() << 0 << qQNaN() << 0 << 0.0 << 0 << 0.0
                               << QString("nan");
}

void TestUDPPing::statistics()
{
    QFETCH(QList<qint64>, roundTrips);
    QFETCH(int, received);
    QFETCH(double, lossRatio);
    QFETCH(int, minimum);
    QFETCH(double, average);
    QFETCH(int, maximum);
    QFETCH(double, stddev);
    QFETCH(QString, lossText);

    UDPPingStats stats;
    for (qint64 roundTrip : roundTrips)
        stats.add(roundTrip);
    // Follows the last add() and precedes both toJson() and text(), the same order for each row,
    // the empty one included.
    stats.complete(roundTrips.size());
    const QHostAddress destination(QStringLiteral("192.0.2.7"));
    const QJsonObject data = stats.toJson(destination, 5061, roundTrips.size());

    QCOMPARE(data.value("destination").toString(), QStringLiteral("192.0.2.7"));
    QCOMPARE(data.value("port").toInt(), 5061);
    QCOMPARE(data.value("transmitted_count").toInt(), roundTrips.size());
    QCOMPARE(data.value("received_count").toInt(), received);
    QCOMPARE(data.value("rtt_min").toInt(), minimum);
    QCOMPARE(data.value("rtt_max").toInt(), maximum);
    QVERIFY(qAbs(data.value("rtt_avg").toDouble() - average) < 1e-3);
    if (stddev >= 0)
        QVERIFY(qAbs(data.value("rtt_stddev").toDouble() - stddev) < 1e-3);
    const QByteArray json = QJsonDocument(data).toJson(QJsonDocument::Compact);
    if (qIsNaN(lossRatio))
        QVERIFY2(json.contains("\"loss_ratio\":null"), json);
    else
        QVERIFY(qAbs(data.value("loss_ratio").toDouble() - lossRatio) < 1e-9);

    const QString text = stats.text(destination, 5061, roundTrips.size());
    QVERIFY2(text.startsWith(QStringLiteral("--- 192.0.2.7:5061 ping statistics ---\n%1 packets "
                                            "transmitted, %2 packets received, %3 packet loss\n")
                                 .arg(roundTrips.size())
                                 .arg(received)
                                 .arg(lossText)),
             qPrintable(text));
    // Only the minimum is pinned down in this line; the remaining figures are compared through the
    // JSON above.
    QVERIFY2(text.contains(QStringLiteral("round-trip min/avg/max/stddev = %1/").arg(minimum)),
             qPrintable(text));
}

// Builds a list in which each probe is marked lost with -1; callers overwrite single entries to
// make some answered.
QList<qint64> lostProbes(int count)
{
    QList<qint64> roundTrips;
    for (int i = 0; i < count; ++i)
        roundTrips << -1;
    return roundTrips;
}

namespace {
// Keeps its defaults, empty data and identifier 0, when a run fails to start or never finishes, so
// the callers' comparisons fail.
struct Run
{
    QJsonObject data;
    quint16 identifier = 0;
};

// One whole UDP ping against the given server, quick enough for a suite.
// Like the engine, the slot of the finished signal destroys the test.
Run runPing(quint16 port, int count = 20, int timeout = 300, quint16 identifier = 4242)
{
    const QUuid code = QUuid::createUuid();
    // On the heap because the slot below deletes it. Probes leave 5 ms apart, so the default 20
    // take about 100 ms.
    auto *ping = new UDPPing(code, QHostAddress::LocalHost, port, count, 5, identifier, timeout);
    Run run;
    int signalled = 0;
    // The ping is also the context object, so the connection and its references to locals end when
    // the ping is deleted.
    QObject::connect(ping, &UDPPing::udpPingFinished, ping,
                     [&](QUuid testCode, uint16_t ident, QJsonObject data) {
                         ++signalled;
                         // A result under a foreign test code still counts as a signal but leaves
                         // the run empty.
                         if (testCode == code) {
                             run.identifier = ident;
                             run.data = data;
                         }
                         delete ping;
                     });
    if (!ping->start()) {
        delete ping;
        return run;
    }
    if (!QTest::qWaitFor([&] { return signalled > 0; }, 20000))
        return run;
    // Whatever the test left queued must die with it.
    QTest::qWait(timeout + 50);
    // A second signal spoils the result on purpose: with empty data the callers read counts of 0
    // and fail.
    if (signalled != 1)
        run.data = QJsonObject();
    return run;
}

// Takes the same notation as the server program's --udp-echo-faults option, so both kinds of run
// describe faults alike.
UdpEchoFaults faults(const char *text)
{
    return *UdpEchoFaults::parse(QString::fromLatin1(text));
}
} // namespace

void TestUDPPing::againstEchoServer_data()
{
    QTest::addColumn<UdpEchoFaults>("faults");
    QTest::addColumn<int>("received");
    QTest::addColumn<QString>("expectedLog");

    // Of 20 probes, numbers 5, 10, 15 and 20 go unanswered, which leaves 16.
    QTest::newRow("every 5th probe unanswered") << faults("drop-every=5") << 16 << QString();
    QTest::newRow("one answered") << faults("answer-first=1") << 1 << QString();
    QTest::newRow("none answered") << faults("drop-every=1") << 0 << QString();
    // Twice the echoes must not lift the count above the 20 probes sent.
    QTest::newRow("each echo twice, counted once") << faults("duplicate") << 20 << QString();
    QTest::newRow("late echoes still match") << faults("delay=30") << 20 << QString();
    QTest::newRow("wrong identifier ignored")
        << faults("wrong-identifier") << 0 << QString("Received wrong identifier");
    QTest::newRow("7-byte datagram ignored")
        << faults("junk=7,drop-every=1") << 0 << QString("Error: Wrong size datagram received.");
    // Junk that ends a notification must not stall the socket: the echo
    // behind it is read on the next one.
    QTest::newRow("empty datagram before each echo") << faults("junk=0") << 20 << QString();
    QTest::newRow("5-byte datagram before each echo") << faults("junk=5") << 20 << QString();
    QTest::newRow("13-byte datagram before each echo") << faults("junk=13") << 20 << QString();
    QTest::newRow("60000-byte datagram before each echo")
        << faults("junk=60000") << 20 << QString();
}

void TestUDPPing::againstEchoServer()
{
    QFETCH(UdpEchoFaults, faults);
    QFETCH(int, received);
    QFETCH(QString, expectedLog);

    // Port 0 lets the system choose a free port, which the run then asks the server for.
    UdpEchoServer server(faults);
    QVERIFY(server.listen(QHostAddress::LocalHost, 0));
    if (!expectedLog.isEmpty())
        QTest::ignoreMessage(QtDebugMsg, qPrintable(expectedLog));
    // One announcement covers one message, so 16 received need four of them.
    for (int lost = 0; lost < 20 - received; ++lost)
        QTest::ignoreMessage(QtDebugMsg,
                             QRegularExpression(QStringLiteral("^ Lost packet, sequence: ")));

    const Run run = runPing(server.port());
    QCOMPARE(run.identifier, quint16(4242));
    QCOMPARE(run.data.value("transmitted_count").toInt(), 20);
    QCOMPARE(run.data.value("received_count").toInt(), received);
    QCOMPARE(run.data.value("loss_ratio").toDouble(), (20 - received) / 20.0);
    QCOMPARE(run.data.value("port").toInt(), int(server.port()));
    // Shows that the probes all reached the server, so a low received count comes from the answers
    // and not from the sending.
    QCOMPARE(server.probesReceived(), 20);
}

void TestUDPPing::earlyFinishOnceAllAnswered()
{
    UdpEchoServer server;
    QVERIFY(server.listen(QHostAddress::LocalHost, 0));
    UDPPing ping(QUuid::createUuid(), QHostAddress::LocalHost, server.port(), 30, 5, 9, 600000);
    QSignalSpy finished(&ping, &UDPPing::udpPingFinished);
    QVERIFY(ping.start());
    // The final wait is ten minutes: only the last echo can end it this soon.
    QVERIFY(finished.wait(20000));
    const QJsonObject data = finished.at(0).at(2).toJsonObject();
    QCOMPARE(data.value("received_count").toInt(), 30);
    QCOMPARE(data.value("loss_ratio").toDouble(), 0.0);
    // Real round trips vary from run to run, so only their order can be checked.
    QVERIFY(data.value("rtt_min").toInt() <= data.value("rtt_max").toInt());
}

void TestUDPPing::refusedPortEndsTheTest()
{
    // A port nobody listens on: the kernel's port-unreachable reaches the
    // connected socket as a refused connection.
    quint16 closedPort = 0;
    {
        QUdpSocket probe;
        QVERIFY(probe.bind(QHostAddress(QHostAddress::LocalHost), 0));
        // The system picked this port as free; leaving the block closes the socket, so nothing
        // listens there afterwards.
        closedPort = probe.localPort();
    }
    QTest::ignoreMessage(QtDebugMsg, "Socket Error  ConnectionRefusedError");
    // 250 probes at 5 ms would take about 1.25 s; the refusal has to cut that short, which the
    // transmitted count shows.
    const Run run = runPing(closedPort, 250, 5000);
    // Comes first because missing values read as 0, and an empty result would pass both checks
    // below.
    QVERIFY(!run.data.isEmpty());
    QVERIFY(run.data.value("transmitted_count").toInt() < 250);
    QCOMPARE(run.data.value("received_count").toInt(), 0);
}

void TestUDPPing::againstTestServerProgram()
{
    quint16 port = 0;
    {
        // The server program has to be told its port, so a free one is found by binding and then
        // released before the program starts.
        QUdpSocket probe;
        QVERIFY(probe.bind(QHostAddress(QHostAddress::LocalHost), 0));
        port = probe.localPort();
    }
    QProcess server;
    server.start(QStringLiteral(QOVA_BINARY_DIR "/bin/qova-test-server"),
                 {"--bind", "127.0.0.1", "--udp-echo-port", QString::number(port),
                  "--udp-echo-faults", "drop-every=10", "--nat-binding-port", "0"});
    QVERIFY(server.waitForStarted());
    QByteArray output;
    // The line may arrive in pieces, so the output is gathered over up to 100 waits of 100 ms,
    // about ten seconds.
    for (int wait = 0; wait < 100 && !output.contains("udp echo listening"); ++wait) {
        server.waitForReadyRead(100);
        output += server.readAllStandardOutput();
    }
    QVERIFY2(output.contains("udp echo listening"), output);

    const Run run = runPing(port);
    // The program is stopped before the count is compared, since a failing QCOMPARE leaves the
    // function at once.
    server.terminate();
    QVERIFY(server.waitForFinished(5000));
    // drop-every=10 takes 2 of the default 20 probes.
    QCOMPARE(run.data.value("received_count").toInt(), 18);
}

// Sockets, timers and queued signals need an application object with an event loop, but no
// display.
QTEST_GUILESS_MAIN(TestUDPPing)
#include "tst_udpping.moc"
