#include "hostile/floodingtracerouteserver.h"
#include "nettests/reversetraceroute/reversetraceroute.h"
#include "nettests/reversetraceroute/reversetracerouteanswer.h"
#include "nettests/reversetraceroute/reversetraceroutehop.h"
#include "nettests/reversetraceroute/reversetracerouterequest.h"
#include "reversetraceroute/reversetracerouteserver.h"
#include "reversetraceroute/scriptedhopprober.h"

#include <QFile>
#include <QJsonArray>
#include <QTimer>
#include <QtTest>

namespace {

// The probe always dials port 10012, so each test takes a loopback address of
// its own there.
QHostAddress listenOnFreeLoopback(ReverseTracerouteServer &server)
{
    for (int host = 2; host < 255; ++host) {
        const QHostAddress address(QStringLiteral("127.0.100.%1").arg(host));
        if (server.listen(address))
            return address;
    }
    return {};
}

// Names for some routers, none for the rest; the lookups stay in the test,
// and answer after delayMs.
ReverseTraceroute::ReverseLookup scriptedNames(int delayMs = 0)
{
    return [delayMs](const QString &address, ReverseTracerouteHop *hop) {
        static const QHash<QString, QString> names = {
            {QStringLiteral("10.0.0.1"), QStringLiteral("gateway.customer.example")},
            {QStringLiteral("10.0.0.2"), QStringLiteral("edge.isp.example")},
        };
        QHostInfo info;
        // Without a name the resolver answers with the address itself.
        info.setHostName(names.value(address, address));
        QTimer::singleShot(delayMs, hop, [hop, info] { hop->lookedUp(info); });
    };
}

// Resident memory of this process in KiB, as the kernel counts it.
qint64 residentKiB()
{
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly))
        return -1;
    for (QByteArray line = status.readLine(); !line.isEmpty(); line = status.readLine()) {
        if (line.startsWith("VmRSS:"))
            return line.mid(6).trimmed().split(' ').first().toLongLong();
    }
    return -1;
}

} // namespace

class TestReverseTraceroute : public QObject
{
    Q_OBJECT

private slots:
    void requestRoundTrip();
    void answerLayout();
    void truncatedAndForeignMessages();
    void traceAgainstScriptedServer_data();
    void traceAgainstScriptedServer();
    void floodingServerCostsNoMemory();
};

void TestReverseTraceroute::requestRoundTrip()
{
    ReverseTracerouteRequest request;
    request.depth = 17;
    const QByteArray bytes = request.encode();
    QCOMPARE(bytes.toHex(), QByteArray("33331100000000"));
    const auto decoded = ReverseTracerouteRequest::decode(bytes.constData(), bytes.size());
    QVERIFY(decoded);
    QCOMPARE(int(decoded->depth), 17);
}

void TestReverseTraceroute::answerLayout()
{
    ReverseTracerouteAnswer answer;
    answer.depth = 4;
    answer.nodeAddress = QHostAddress(QStringLiteral("192.0.2.1")).toIPv4Address();
    answer.targetAddress = QHostAddress(QStringLiteral("198.51.100.9")).toIPv4Address();
    answer.roundTrip = 0x0102030405060708;
    const QByteArray bytes = answer.encode();
    QCOMPARE(bytes.size(), 64);
    QCOMPARE(bytes.mid(12, 4).toHex(), QByteArray("c0000201"));
    QCOMPARE(bytes.mid(44, 4).toHex(), QByteArray("c6336409"));
    QCOMPARE(bytes.mid(56, 8).toHex(), QByteArray("0807060504030201"));

    const auto decoded = ReverseTracerouteAnswer::decode(bytes.constData(), bytes.size());
    QVERIFY(decoded);
    QCOMPARE(decoded->nodeAddress, answer.nodeAddress);
    QCOMPARE(decoded->targetAddress, answer.targetAddress);
    QCOMPARE(decoded->roundTrip, answer.roundTrip);
}

void TestReverseTraceroute::truncatedAndForeignMessages()
{
    const QByteArray request = ReverseTracerouteRequest().encode();
    QVERIFY(!ReverseTracerouteRequest::decode(request.constData(), request.size() - 1));
    QVERIFY(!ReverseTracerouteRequest::decode("\x33\x34\x01\0\0\0\0", 7));
    const QByteArray answer = ReverseTracerouteAnswer().encode();
    QVERIFY(!ReverseTracerouteAnswer::decode(answer.constData(), answer.size() - 1));
}

void TestReverseTraceroute::traceAgainstScriptedServer_data()
{
    QTest::addColumn<QString>("secondRouter");
    QTest::addColumn<int>("silentDepth");  // 0: every depth answers
    QTest::addColumn<int>("splitAnswers"); // ms between the two pieces, 0: whole
    QTest::addColumn<bool>("early");
    QTest::addColumn<int>("lookupDelay"); // ms

    QTest::newRow("probe at depth 8 ends early with 8 hops")
        << QStringLiteral("10.0.0.2") << 0 << 0 << true << 0;
    QTest::newRow("answers in pieces are read once whole")
        << QStringLiteral("10.0.0.2") << 0 << 150 << true << 0;
    QTest::newRow("router 0.0.0.0 counts as answered and allows the early end")
        << QStringLiteral("0.0.0.0") << 0 << 0 << true << 0;
    QTest::newRow("silent depth 3 waits ten seconds, still cut after 8")
        << QStringLiteral("10.0.0.2") << 3 << 0 << false << 0;
    QTest::newRow("a slow resolver's names are waited for before the early end")
        << QStringLiteral("10.0.0.2") << 0 << 0 << true << 500;
}

void TestReverseTraceroute::traceAgainstScriptedServer()
{
    QFETCH(QString, secondRouter);
    QFETCH(int, silentDepth);
    QFETCH(int, splitAnswers);
    QFETCH(bool, early);
    QFETCH(int, lookupDelay);

    // Seven routers; the eighth echo reaches the probe itself.
    QList<QHostAddress> routers;
    for (int i = 1; i <= 7; ++i)
        routers << QHostAddress(QStringLiteral("10.0.0.%1").arg(i));
    routers[1] = QHostAddress(secondRouter);
    ScriptedHopProber path(routers, 3);
    if (silentDepth)
        path.setSilent(silentDepth);
    ReverseTracerouteServer server(path.prober());
    server.setSplitAnswers(splitAnswers);
    const QHostAddress address = listenOnFreeLoopback(server);
    QVERIFY(!address.isNull());
    QSignalSpy requests(&server, &ReverseTracerouteServer::requestReceived);

    ReverseTraceroute test(QUuid::createUuid(), address);
    test.setReverseLookup(scriptedNames(lookupDelay));
    QSignalSpy finished(&test, &ReverseTraceroute::reverseTracerouteFinished);
    if (early)
        QTest::ignoreMessage(QtDebugMsg, "Reverse traceroute can finish early");
    test.start();
    // Early means well before the ten-second limit.
    QVERIFY(finished.wait(early ? ReverseTraceroute::FinishTimeout - 3000
                                : ReverseTraceroute::FinishTimeout + 5000));
    QCOMPARE(finished.count(), 1);
    QVERIFY(!requests.isEmpty());
    const QString target = requests.first().at(1).toString();

    const QJsonObject data = finished.first().at(1).toJsonObject();
    QCOMPARE(data.value(QStringLiteral("destination")).toString(), address.toString());
    QCOMPARE(data.value(QStringLiteral("target")).toString(), target);
    QCOMPARE(data.value(QStringLiteral("nodes_count")).toInt(), 8);
    const QJsonArray nodes = data.value(QStringLiteral("nodes")).toArray();
    QCOMPARE(nodes.size(), 8);
    for (int depth = 1; depth <= 8; ++depth) {
        const QJsonObject node = nodes.at(depth - 1).toObject();
        QCOMPARE(node.value(QStringLiteral("depth")).toInt(), depth);
        if (depth == silentDepth) {
            QCOMPARE(node.value(QStringLiteral("node_address")).toString(), QStringLiteral("*"));
            QCOMPARE(node.value(QStringLiteral("node_hostname")).toString(), QStringLiteral("*"));
            QCOMPARE(node.value(QStringLiteral("attained")).toBool(), false);
            QCOMPARE(node.value(QStringLiteral("rtt")).toInt(), -1);
            continue;
        }
        const QString expected = depth == 8 ? target : routers.at(depth - 1).toString();
        QCOMPARE(node.value(QStringLiteral("node_address")).toString(), expected);
        QCOMPARE(node.value(QStringLiteral("attained")).toBool(), true);
        QCOMPARE(node.value(QStringLiteral("rtt")).toInt(), 3 * depth);
    }
    // A name where the resolver knew one, and the address where it gave the
    // address back, as traceroute shows it; an early finish waits for every
    // lookup up to the probe.
    const QJsonObject first = nodes.at(0).toObject();
    QCOMPARE(first.value(QStringLiteral("node_hostname")).toString(),
             QStringLiteral("gateway.customer.example"));
    QCOMPARE(nodes.at(4).toObject().value(QStringLiteral("node_hostname")).toString(),
             QStringLiteral("10.0.0.5"));
    if (early)
        QCOMPARE(nodes.at(7).toObject().value(QStringLiteral("node_hostname")).toString(), target);
}

void TestReverseTraceroute::floodingServerCostsNoMemory()
{
    // How much this process grows during one trace whose every answer is
    // followed by floodBytes of junk; all thirty depths must be answered.
    auto growthKiB = [](qint64 floodBytes) -> qint64 {
        FloodingTracerouteServer server(floodBytes);
        QHostAddress address;
        for (int host = 2; host < 255 && address.isNull(); ++host) {
            const QHostAddress candidate(QStringLiteral("127.0.101.%1").arg(host));
            if (server.listen(candidate, ReverseTraceroute::ServerPort,
                              ReverseTraceroute::MaximumDepth))
                address = candidate;
        }
        if (address.isNull())
            return -1;

        ReverseTraceroute test(QUuid::createUuid(), address);
        test.setReverseLookup([](const QString &, ReverseTracerouteHop *) {});
        QSignalSpy finished(&test, &ReverseTraceroute::reverseTracerouteFinished);
        test.start();
        const qint64 before = residentKiB();
        if (!QTest::qWaitFor([&] { return server.isDone(); }, 60000))
            return -1;
        const qint64 during = residentKiB();
        qInfo("%lld bytes of junk sent past the answers: resident memory %lld KiB before, "
              "%lld KiB during",
              server.bytesSent(), before, during);
        // Every depth still counts as answered; the trace ends by its timer.
        if (server.connectionsServed() != ReverseTraceroute::MaximumDepth ||
            !finished.wait(ReverseTraceroute::FinishTimeout + 5000))
            return -1;
        const QJsonArray nodes = finished.first().at(1).toJsonObject().value("nodes").toArray();
        for (const QJsonValue &node : nodes) {
            if (!node.toObject().value(QStringLiteral("attained")).toBool())
                return -1;
        }
        return nodes.size() == ReverseTraceroute::MaximumDepth ? during - before : -1;
    };

    const qint64 normal = growthKiB(0);
    QVERIFY(normal >= 0);
    // Four MiB behind every answer: 120 MiB in all if the probe took it in.
    const qint64 flooded = growthKiB(4 * 1024 * 1024);
    QVERIFY(flooded >= 0);
    QVERIFY2(
        flooded < normal + 1024,
        qPrintable(
            QStringLiteral("grew by %1 KiB, %2 KiB without the flood").arg(flooded).arg(normal)));
}

QTEST_GUILESS_MAIN(TestReverseTraceroute)
#include "tst_reversetraceroute.moc"
