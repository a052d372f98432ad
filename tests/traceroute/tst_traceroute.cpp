/*
 * Runs the ICMP traceroute service through a lab of network namespaces and compares its hops with
 * those of the system's traceroute command. initTestCase() builds one lab that the test functions
 * share, so a test that changes a router has to undo the change. Each trace starts with
 * traceHost() and ends with a tracerouteFinished signal, whose JSON object is then checked. Host
 * names come from a private hosts file put in place before the lab is entered.
 */
#include "labnetwork.h"
#include "nettests/icmp/echoworker.h"
#include "nettests/traceroute/winapiservice.h"
#include "privateetcfiles.h"

#include <QJsonArray>
#include <QRegularExpression>
#include <QtTest>

namespace {

const QHostAddress router1(QStringLiteral("198.18.1.1"));
// Routed into a black hole by the first router: nothing ever answers.
const QHostAddress silent(QStringLiteral("198.18.9.9"));

// The hops `traceroute -I` reports, one address or "*" per hop.
QStringList systemTraceroute(LabNetwork &lab, const QHostAddress &destination)
{
    // Numeric output (-n), one probe per hop (-q 1) and a one-second wait (-w 1) leave a single
    // address or "*" for each hop.
    QByteArray output;
    // A failure is returned as a one-element list, so that the caller's comparison fails and
    // prints the command's output.
    if (!lab.run(QStringLiteral("probe"),
                 {QStringLiteral("traceroute"), QStringLiteral("-I"), QStringLiteral("-n"),
                  QStringLiteral("-q"), QStringLiteral("1"), QStringLiteral("-w"),
                  QStringLiteral("1"), destination.toString()},
                 &output))
        return {QStringLiteral("traceroute failed: ") + QString::fromLocal8Bit(output)};
    QStringList hops;
    const QRegularExpression hop(QStringLiteral("^\\s*(\\d+)\\s+(\\S+)"));
    for (const QByteArray &line : output.split('\n')) {
        const auto match = hop.match(QString::fromLocal8Bit(line));
        if (match.hasMatch())
            hops << match.captured(2);
    }
    return hops;
}

} // namespace

// The traceroute service along a path of three routers behind NAT, checked
// against the system's own ICMP traceroute over the same path in the same run.
class TestTraceroute : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanupTestCase();
    void pathMatchesSystemTraceroute_data();
    void pathMatchesSystemTraceroute();
    void unreachableDestinationRunsToMaxHops();
    void secondTraceToSameDestinationReplacesFirst();

private:
    QJsonObject trace(Traceroute::WinAPIService &service, const QHostAddress &destination,
                      int maxHops);

    std::unique_ptr<PrivateEtcFiles> etc;
    std::unique_ptr<LabNetwork> lab;
};

// A skip or failure here keeps the test functions from running, so they can use the lab without
// checking the pointer.
void TestTraceroute::initTestCase()
{
    if (!LabNetwork::available())
        QSKIP("the namespace lab needs root");
    // Reverse lookups of lab addresses are answered by a hosts file of our
    // own and never reach the machine's name server.
    etc = std::make_unique<PrivateEtcFiles>();
    QVERIFY(etc->isValid());
    QVERIFY(etc->replace(QStringLiteral("/etc/hosts"), "198.18.1.1 r1.lab\n"
                                                       "198.18.3.2 r2.lab\n"
                                                       "198.18.4.2 r3.lab\n"
                                                       "198.18.2.2 server.lab\n"));
    // A name missing from the hosts file is looked up on the loopback address and so stays on this
    // machine.
    QVERIFY(etc->replace(QStringLiteral("/etc/resolv.conf"), "nameserver 127.0.0.1\n"));

    lab = std::make_unique<LabNetwork>(QStringLiteral("qicmpt"), LabNetwork::Options{3, true});
    QVERIFY(lab->up());
    // A blackhole route drops packets without sending an ICMP error, so the trace to this address
    // sees even its first hop as "*".
    QVERIFY(lab->run(QStringLiteral("r1"),
                     {QStringLiteral("ip"), QStringLiteral("route"), QStringLiteral("add"),
                      QStringLiteral("blackhole"), silent.toString()}));
    // Both traceroutes of a row ask each router; the kernel's limit on ICMP
    // errors per peer must not decide which of them gets an answer.
    for (const QString router : {QStringLiteral("r1"), QStringLiteral("r2"), QStringLiteral("r3")})
        QVERIFY(lab->run(router, {QStringLiteral("sysctl"), QStringLiteral("-qw"),
                                  QStringLiteral("net.ipv4.icmp_ratelimit=0")}));
    // Comes last: the commands above name the router they run on, while the sockets opened by the
    // tests must belong to the probe's side.
    QVERIFY(lab->enter(QStringLiteral("probe")));
}

void TestTraceroute::cleanupTestCase()
{
    // The order matters. Waiting keeps the event loop running until no echo worker is active, the
    // posted deletions are then carried out by hand because no loop follows to do so, and only
    // after that does the network go away.
    QTRY_COMPARE(ICMP::EchoWorker::activeCount(), 0);
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    lab.reset();
}

// Returns an empty object if nothing arrives within ten seconds, if more than one signal came, or
// if the signal carries another trace's code. Callers notice this through isEmpty() or a node
// count of 0.
QJsonObject TestTraceroute::trace(Traceroute::WinAPIService &service,
                                  const QHostAddress &destination, int maxHops)
{
    QSignalSpy finished(&service, &Traceroute::IService::tracerouteFinished);
    const QUuid code = QUuid::createUuid();
    service.traceHost(code, destination, maxHops);
    if (!finished.wait(10000) || finished.count() != 1 || finished.at(0).at(0).toUuid() != code)
        return {};
    return finished.at(0).at(1).toJsonObject();
}

void TestTraceroute::pathMatchesSystemTraceroute_data()
{
    QTest::addColumn<QString>("silentRouter");
    QTest::addColumn<QStringList>("hostnames");
    QTest::newRow("every router answers")
        << QString() << QStringList{"r1.lab", "r2.lab", "r3.lab", "server.lab"};
    // The silent router keeps its place in the list as "*", so the hops after it keep their depth.
    QTest::newRow("second router silent")
        << QStringLiteral("r2") << QStringList{"r1.lab", "*", "r3.lab", "server.lab"};
}

void TestTraceroute::pathMatchesSystemTraceroute()
{
    QFETCH(QString, silentRouter);
    QFETCH(QStringList, hostnames);
    // The output hook sees packets the router itself creates. Its time-exceeded messages are
    // dropped while forwarding goes on, so the third router and the server still answer.
    if (!silentRouter.isEmpty())
        QVERIFY(lab->run(silentRouter,
                         {QStringLiteral("nft"), QStringLiteral("add table ip silent; "
                                                                "add chain ip silent out { type "
                                                                "filter hook output priority 0; }; "
                                                                "add rule ip silent out icmp type "
                                                                "time-exceeded drop")}));

    Traceroute::WinAPIService service(Platform::IcmpEcho::open(), {20, 1000});
    // The path has four hops, so with a limit of 30 the trace has to stop because it reached the
    // server, not because it ran out of hops.
    const QJsonObject data = trace(service, LabNetwork::serverAddress(), 30);
    const QStringList expected = systemTraceroute(*lab, LabNetwork::serverAddress());
    // Removed before the results are checked: a failing check returns at once and would leave the
    // router silent for the tests that follow.
    if (!silentRouter.isEmpty())
        QVERIFY(lab->run(silentRouter, {QStringLiteral("nft"), QStringLiteral("delete table ip "
                                                                              "silent")}));
    QVERIFY(!data.isEmpty());

    QCOMPARE(data.value("destination").toString(), LabNetwork::serverAddress().toString());
    QCOMPARE(data.value("protocol").toString(), QStringLiteral("ICMP"));
    const QJsonArray nodes = data.value("nodes").toArray();
    QCOMPARE(data.value("nodes_count").toInt(), nodes.size());
    QStringList addresses;
    QStringList names;
    for (int i = 0; i < nodes.size(); ++i) {
        const QJsonObject node = nodes.at(i).toObject();
        // Depth counts from 1, so the node at index 0 has depth 1; a gap or a wrong order shows up
        // here.
        QCOMPARE(node.value("depth").toInt(), i + 1);
        addresses << node.value("node_address").toString();
        names << node.value("node_hostname").toString();
        const bool answered = node.value("node_address").toString() != QLatin1String("*");
        QCOMPARE(node.value("attained").toBool(), answered);
        // Zero is accepted because the time is a whole number and a round trip in the lab can be
        // shorter than one unit. -1 is reserved for a hop without an answer.
        if (answered)
            QVERIFY(node.value("rtt").toInt() >= 0);
        else
            QCOMPARE(node.value("rtt").toInt(), -1);
    }
    QCOMPARE(addresses, expected);
    QCOMPARE(names, hostnames);
    QCOMPARE(addresses.last(), LabNetwork::serverAddress().toString());
}

void TestTraceroute::unreachableDestinationRunsToMaxHops()
{
    // Nothing answers, so the hop limit alone ends the trace: a limit of 6 must give exactly six
    // "*" nodes and leave no trace pending.
    Traceroute::WinAPIService service(Platform::IcmpEcho::open(), {20, 300});
    const QJsonObject data = trace(service, silent, 6);
    QCOMPARE(data.value("nodes_count").toInt(), 6);
    const QJsonArray nodes = data.value("nodes").toArray();
    QCOMPARE(nodes.size(), 6);
    for (const QJsonValue &value : nodes) {
        const QJsonObject node = value.toObject();
        QCOMPARE(node.value("node_address").toString(), QStringLiteral("*"));
        QCOMPARE(node.value("node_hostname").toString(), QStringLiteral("*"));
        QCOMPARE(node.value("attained").toBool(), false);
        QCOMPARE(node.value("rtt").toInt(), -1);
    }
    QCOMPARE(service.pendingCount(), 0);
}

void TestTraceroute::secondTraceToSameDestinationReplacesFirst()
{
    Traceroute::WinAPIService service(Platform::IcmpEcho::open(), {20, 1000});
    QSignalSpy finished(&service, &Traceroute::IService::tracerouteFinished);
    const QUuid first = QUuid::createUuid();
    const QUuid second = QUuid::createUuid();
    // Both calls are made before the event loop runs again, so the second meets the first while it
    // is still under way. One pending trace shows that it took the first one's place instead of
    // queueing behind it.
    service.traceHost(first, LabNetwork::serverAddress(), 30);
    service.traceHost(second, LabNetwork::serverAddress(), 30);
    QCOMPARE(service.pendingCount(), 1);
    // Finds the timer as a child object of the service, so it must keep the service as its parent.
    // Qt's default coarse timer may deviate by about 5 percent, hence the check for a precise one.
    const QTimer *probeTimer = service.findChild<QTimer *>();
    QVERIFY(probeTimer && probeTimer->isActive());
    QCOMPARE(probeTimer->timerType(), Qt::PreciseTimer);
    QVERIFY(finished.wait(10000));
    QCOMPARE(finished.count(), 1);
    // The single signal carries the second code; the replaced trace ends without a signal of its
    // own, so a caller must not wait for one.
    QCOMPARE(finished.at(0).at(0).toUuid(), second);
    // The first trace is gone with nothing left to report.
    QCOMPARE(service.pendingCount(), 0);
}

QTEST_GUILESS_MAIN(TestTraceroute)
#include "tst_traceroute.moc"
