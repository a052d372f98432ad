#include "bandwidth/bandwidthserver.h"
#include "engine/testcatalogue.h"
#include "enginefixture.h"
#include "natbinding/natbindingserver.h"
#include "nettests/portpool.h"
#include "reversetraceroute/reversetracerouteserver.h"
#include "reversetraceroute/scriptedhopprober.h"
#include "sip/siptestserver.h"
#include "stream/streamserver.h"
#include "udpecho/udpechoserver.h"

#include <QSignalSpy>
#include <QTcpServer>
#include <QtTest>

#include <memory>

// Every test type the engine runs with a test object or service, each run
// through the engine as the control channel would order it, against the
// reference servers on loopback; and the handlers' refusals.
//
// The servers of the types whose port is fixed listen on an address of
// their own in 127.0.0.0/8, so that no two rows (nor another suite using the
// same well-known port on 127.0.0.1) share a socket.
class TestEngineRuns : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void runThroughEngine_data();
    void runThroughEngine();
    void refusedByHandler_data();
    void refusedByHandler();
    void refusedBandwidthIsDoneButNotPosted();

private:
    QTemporaryDir certificateDirectory;
    std::unique_ptr<TestCertificates> certificates;
};

namespace {

// The peers a row's test talks to, for as long as the row runs.
struct Peers
{
    std::unique_ptr<UdpEchoServer> echo;
    std::unique_ptr<NatBindingServer> natBinding;
    std::unique_ptr<SipTestServer> sip;
    std::unique_ptr<StreamServer> stream;
    std::unique_ptr<BandwidthServer> bandwidth;
    std::unique_ptr<ReverseTracerouteServer> reverseTraceroute;
};

// Starts the reference server the type needs on host and returns the
// argument string that points the test at it, or a null string on failure.
QString startPeers(const QString &type, const QString &host, bool withPort, Peers *peers)
{
    const QHostAddress address(host);
    if (type == TestType::UDPPing) {
        peers->echo = std::make_unique<UdpEchoServer>();
        // Without a port word the order means the echo service's own port.
        if (!withPort)
            return peers->echo->listen(address, 5061) ? host : QString();
        if (!peers->echo->listen(address, 0))
            return {};
        return host + QLatin1Char(' ') + QString::number(peers->echo->port());
    }
    if (type == TestType::NatBindingTimeout) {
        // A NAT that forgets an idle mapping after one second ends the
        // engine's 32-second search after two intervals.
        NatBindingFaults faults;
        faults.cutOff = 2;
        peers->natBinding = std::make_unique<NatBindingServer>(faults);
        return peers->natBinding->listen(address) ? host : QString();
    }
    if (type == TestType::NatBindingStress) {
        peers->natBinding = std::make_unique<NatBindingServer>();
        return peers->natBinding->listen(address) ? host : QString();
    }
    if (type == TestType::SipAlg) {
        peers->sip = std::make_unique<SipTestServer>();
        return peers->sip->listen(address) ? host : QString();
    }
    if (type == TestType::UDPStream) {
        peers->stream = std::make_unique<StreamServer>();
        return peers->stream->listen(address) ? host + QStringLiteral(" 1") : QString();
    }
    if (type == TestType::Bandwidth) {
        peers->bandwidth = std::make_unique<BandwidthServer>();
        peers->bandwidth->setGrantedSeconds({1});
        return peers->bandwidth->listen(address) ? host : QString();
    }
    if (type == TestType::ReverseTraceroute) {
        // No router on the way: every depth reaches the probe, which is
        // 127.0.0.1 as the server sees it and needs no DNS to be named.
        peers->reverseTraceroute =
            std::make_unique<ReverseTracerouteServer>(ScriptedHopProber({}).prober());
        return peers->reverseTraceroute->listen(address) ? host : QString();
    }
    // ICMP ping and traceroute need no server: the loopback answers itself.
    return host;
}

CommandRequest orderFromControlChannel(const QString &type, const QString &arguments)
{
    CommandRequest request(type, arguments, QStringLiteral("engine run"));
    request.setTestCode(QUuid::createUuid());
    request.setId(QStringLiteral("run-1"));
    return request;
}

} // namespace

void TestEngineRuns::initTestCase()
{
    certificates = std::make_unique<TestCertificates>(certificateDirectory.path());
    QVERIFY2(certificates->generate(), qPrintable(certificates->errorString()));
}

void TestEngineRuns::runThroughEngine_data()
{
    QTest::addColumn<QString>("type");
    QTest::addColumn<QString>("host");
    QTest::addColumn<QString>("resultName");
    // The values the result must hold; null: present, whatever its value.
    QTest::addColumn<QJsonObject>("expected");
    QTest::addColumn<QString>("pendingLabel");
    QTest::addColumn<bool>("identifierLogged");
    QTest::addColumn<bool>("withPort"); // UDP ping: the port word in the order
    QTest::addColumn<QString>("pool");  // where the run's identifier comes from, if any

    const QJsonValue any(QJsonValue::Null);
    QTest::newRow("traceroute to the loopback: one node")
        << TestType::Traceroute << "127.0.0.1" << ResultName::Traceroute
        << QJsonObject{{"destination", "127.0.0.1"}, {"nodes", any}, {"nodes_count", 1}}
        << "Pending Traceroutes: 0" << false << true << QString();
    QTest::newRow("ICMP ping to the loopback: all answered")
        << TestType::ICMPPing << "127.0.0.1" << ResultName::ICMPPing
        << QJsonObject{{"destination", "127.0.0.1"},
                       {"transmitted_count", 150},
                       {"received_count", 150},
                       {"rtt_avg", any}}
        << "Pending ICMP Ping: 0" << true << true << "icmp";
    QTest::newRow("UDP ping to the echo server: all answered")
        << TestType::UDPPing << "127.0.43.1" << ResultName::UDPPing
        << QJsonObject{{"destination", "127.0.43.1"},
                       {"transmitted_count", 250},
                       {"received_count", 250},
                       {"loss_ratio", 0}}
        << "Pending UDP Ping: 0" << true << true << "udp";
    QTest::newRow("UDP ping ordered without a port goes to 5061")
        << TestType::UDPPing << "127.0.43.9" << ResultName::UDPPing
        << QJsonObject{{"destination", "127.0.43.9"}, {"port", 5061}, {"received_count", 250}}
        << "Pending UDP Ping: 0" << true << false << "udp";
    QTest::newRow("NAT binding timeout behind a NAT that forgets after 2 s")
        << TestType::NatBindingTimeout << "127.0.43.2" << ResultName::NatBindingTimeout
        << QJsonObject{{"destination", "127.0.43.2"}, {"nat_binding_timeout", 2}}
        << "Pending NAT Binding Timeout: 0" << false << true << "nat";
    QTest::newRow("NAT binding stress: all 100 bindings confirmed")
        << TestType::NatBindingStress << "127.0.43.3" << ResultName::NatBindingStress
        << QJsonObject{{"nat_bindings_tested", 100}, {"nat_bindings_confirmed", 100}}
        << "Pending NAT Binding Stress: 0" << false << true << "nat";
    QTest::newRow("SIP ALG on a transparent path")
        << TestType::SipAlg << "127.0.43.4" << ResultName::SipAlg
        << QJsonObject{{"invite_altered", false}, {"ok_altered", false}} << "Pending SIP ALG: 0"
        << false << true << QString();
    QTest::newRow("UDP stream of one channel without loss")
        << TestType::UDPStream << "127.0.43.5" << ResultName::UDPStream
        << QJsonObject{{"channel_count", 1},
                       {"downstream_packet_loss_ratio", 0},
                       {"upstream_packet_loss_ratio", 0}}
        << "Pending UDP Stream: 0" << true << true << "udp";
    QTest::newRow("bandwidth against a server granting one second")
        << TestType::Bandwidth << "127.0.43.6" << ResultName::Bandwidth
        << QJsonObject{{"destination", "127.0.43.6"},
                       {"phase_duration", any},
                       {"up_upstream_bandwidth_avg", any},
                       {"down_downstream_bandwidth_avg", any}}
        << "Pending Bandwidth: 0" << false << true << QString();
    QTest::newRow("reverse traceroute on a path without routers")
        << TestType::ReverseTraceroute << "127.0.43.7" << ResultName::ReverseTraceroute
        << QJsonObject{{"destination", "127.0.43.7"}, {"target", "127.0.0.1"}, {"nodes_count", 1}}
        << "Pending Reverse Traceroutes: 0" << false << true << QString();
}

void TestEngineRuns::runThroughEngine()
{
    QFETCH(QString, type);
    QFETCH(QString, host);
    QFETCH(QString, resultName);
    QFETCH(QJsonObject, expected);
    QFETCH(QString, pendingLabel);
    QFETCH(bool, identifierLogged);
    QFETCH(bool, withPort);
    QFETCH(QString, pool);

    Peers peers;
    const QString arguments = startPeers(type, host, withPort, &peers);
    QVERIFY2(!arguments.isNull(), "the reference server did not start");
    EngineFixture fixture(*certificates);
    QVERIFY(fixture.waitUntilAwake());
    Zelk &engine = *fixture.engine;
    QSignalSpy status(&engine, &Zelk::sequenceStatusChanged);
    if (identifierLogged)
        QTest::ignoreMessage(QtDebugMsg, QRegularExpression("^ident =  [1-9][0-9]*$"));

    CommandRequest request = orderFromControlChannel(type, arguments);
    QVERIFY(!engine.enqueueTestRequest(request).isNull());

    QTRY_COMPARE(fixture.cloud.acknowledgements().size(), 1);
    QCOMPARE(fixture.cloud.acknowledgements().constFirst().executionState,
             QStringLiteral("ACKNOWLEDGED"));
    QTRY_COMPARE_WITH_TIMEOUT(fixture.cloud.results().size(), 1, 60000);
    const CloudSimulator::Result result = fixture.cloud.results().constFirst();
    QCOMPARE(result.resultName, resultName);
    const QJsonObject &document = result.document;
    for (auto value = expected.constBegin(); value != expected.constEnd(); ++value) {
        const bool matches = document.contains(value.key()) &&
                             (value->isNull() || document.value(value.key()) == *value);
        QVERIFY2(matches,
                 qPrintable(value.key() + " wrong in " + QJsonDocument(document).toJson()));
    }
    QCOMPARE(document.value("test_code").toString(),
             request.getTestCode().toString(QUuid::WithoutBraces));
    QCOMPARE(document.value("system_test_code").toString(),
             fixture.settings.value("system_test_code").toString());
    QCOMPARE(document.value("client_version").toString(), QStringLiteral("2.0.3"));
    QCOMPARE(document.value("test_note").toString(), QStringLiteral("engine run"));
    QVERIFY(!document.value("timestamp").toString().isEmpty());

    // The run has left every map of the engine (and the identifier its
    // handler took has gone back with it).
    QTRY_COMPARE(status.count(), 2);
    QCOMPARE(status.at(1).at(2).toString(), QStringLiteral("Done"));
    QCOMPARE(engine.runningTestsCost(), 0);
    // Back in the pool it was drawn from, cooling down; none taken elsewhere.
    const QMap<QString, const PortPool *> pools{{"icmp", engine.icmpIdentifierPool()},
                                                {"udp", engine.udpIdentifierPool()},
                                                {"nat", engine.natIdentifierPool()}};
    for (auto each = pools.constBegin(); each != pools.constEnd(); ++each) {
        QVERIFY2(each.value()->takenCount() == 0, qPrintable(each.key()));
        QVERIFY2(each.value()->coolingCount() == (each.key() == pool ? 1 : 0),
                 qPrintable(each.key()));
    }
    QTest::ignoreMessage(QtDebugMsg, "Running Tests: 0");
    QTest::ignoreMessage(QtDebugMsg, qPrintable(pendingLabel));
    engine.printStatusReport();
}

void TestEngineRuns::refusedByHandler_data()
{
    QTest::addColumn<QString>("type");
    QTest::addColumn<QString>("arguments");
    QTest::addColumn<QJsonObject>("parameters");
    QTest::addColumn<int>("messageType");
    QTest::addColumn<QString>("message");

    const QString noAddress =
        QStringLiteral("^Invalid target '' \\(No IP address found\\) - TestCode: ");
    QTest::newRow("UDP ping port word that is no number")
        << TestType::UDPPing << "127.0.0.1 echo" << QJsonObject() << int(QtWarningMsg)
        << "^Error: Could not convert port 'echo' - TestCode: ";
    QTest::newRow("UDP ping port word 0")
        << TestType::UDPPing << "127.0.0.1 0" << QJsonObject() << int(QtWarningMsg)
        << "^Error: Could not convert port '0' - TestCode: ";
    QTest::newRow("UDP ping port word beyond 16 bits")
        << TestType::UDPPing << "127.0.0.1 65536" << QJsonObject() << int(QtWarningMsg)
        << "^Error: Could not convert port '65536' - TestCode: ";
    // A line break in an argument must not reach the log raw, where it
    // would start a line of the sender's choosing.
    QTest::newRow("UDP ping port word with a forged log line")
        << TestType::UDPPing << "127.0.0.1 7\nWarning:\tforged" << QJsonObject()
        << int(QtWarningMsg)
        << "^Error: Could not convert port '7\\\\nWarning:\\\\tforged' - TestCode: ";
    QTest::newRow("TCP port word with a forged log line")
        << TestType::TCP << "127.0.0.1 80\r\nCritical:" << QJsonObject() << int(QtWarningMsg)
        << "^Error: Could not convert port 80\\\\r\\\\nCritical:$";
    QTest::newRow("UDP stream count that is no number")
        << TestType::UDPStream << "127.0.0.1 many" << QJsonObject() << int(QtDebugMsg)
        << "^Wrong count 'many - TestCode: ";
    QTest::newRow("UDP stream count 26 is refused by the test")
        << TestType::UDPStream << "127.0.0.1 26" << QJsonObject() << int(QtDebugMsg)
        << "^Maximum channels: 25$";
    QTest::newRow("UDP stream count beyond 32 bits")
        << TestType::UDPStream << "127.0.0.1 4294967296" << QJsonObject() << int(QtDebugMsg)
        << "^Wrong count '4294967296 - TestCode: ";
    QTest::newRow("UDP stream count that wraps an int is refused by the test")
        << TestType::UDPStream << "127.0.0.1 4294967295" << QJsonObject() << int(QtDebugMsg)
        << "^Maximum channels: 25$";
    QTest::newRow("DNS with a request type it cannot look up")
        << TestType::DNS << QString()
        << QJsonObject{{"name", "example.test"}, {"request_type", "MX"}} << int(QtDebugMsg)
        << "^Error: wrong DNS test parameters$";
    for (const QString &type :
         {TestType::Traceroute, TestType::ICMPPing, TestType::UDPPing, TestType::NatBindingTimeout,
          TestType::NatBindingStress, TestType::SipAlg, TestType::UDPStream, TestType::Bandwidth,
          TestType::ReverseTraceroute}) {
        QTest::addRow("%s without an address", qPrintable(type))
            << type << " 127.0.0.1 1" << QJsonObject() << int(QtDebugMsg) << noAddress;
    }
}

void TestEngineRuns::refusedByHandler()
{
    QFETCH(QString, type);
    QFETCH(QString, arguments);
    QFETCH(QJsonObject, parameters);
    QFETCH(int, messageType);
    QFETCH(QString, message);

    EngineFixture fixture(*certificates);
    QVERIFY(fixture.waitUntilAwake());
    Zelk &engine = *fixture.engine;
    QSignalSpy status(&engine, &Zelk::sequenceStatusChanged);
    QTest::ignoreMessage(QtMsgType(messageType), QRegularExpression(message));

    CommandRequest request = orderFromControlChannel(type, arguments);
    request.setParameters(parameters);
    QVERIFY(!engine.enqueueTestRequest(request).isNull());

    QTRY_COMPARE(fixture.cloud.acknowledgements().size(), 1);
    QCOMPARE(fixture.cloud.acknowledgements().constFirst().requestId, QStringLiteral("run-1"));
    QCOMPARE(fixture.cloud.acknowledgements().constFirst().executionState, QStringLiteral("ERROR"));
    QCOMPARE(status.count(), 0);
    QCOMPARE(engine.runningTestsCost(), 0);
    QCOMPARE(fixture.cloud.results().size(), 0);
}

void TestEngineRuns::refusedBandwidthIsDoneButNotPosted()
{
    BandwidthServer server;
    server.setRefusing(true);
    QVERIFY(server.listen(QHostAddress(QStringLiteral("127.0.43.8"))));
    EngineFixture fixture(*certificates);
    QVERIFY(fixture.waitUntilAwake());
    Zelk &engine = *fixture.engine;
    QSignalSpy status(&engine, &Zelk::sequenceStatusChanged);
    QSignalSpy finished(&engine, &Zelk::testFinished);

    CommandRequest request = orderFromControlChannel(TestType::Bandwidth, "127.0.43.8");
    QVERIFY(!engine.enqueueTestRequest(request).isNull());

    QTRY_COMPARE(status.count(), 2);
    QCOMPARE(status.at(1).at(2).toString(), QStringLiteral("Done"));
    QCOMPARE(engine.runningTestsCost(), 0);
    QCOMPARE(finished.count(), 0);
    QVERIFY(!fixture.settings.contains("internal_use/last_success/TST_BANDWIDTH 127.0.43.8"));

    // A run that is posted after it: once its result is in, a post of the
    // refused run would have been sent long before.
    QTcpServer peer;
    QVERIFY(peer.listen(QHostAddress::LocalHost));
    CommandRequest next = orderFromControlChannel(
        TestType::TCP, QStringLiteral("127.0.0.1 %1").arg(peer.serverPort()));
    next.setId(QStringLiteral("run-2"));
    QVERIFY(!engine.enqueueTestRequest(next).isNull());
    QTRY_COMPARE(fixture.cloud.results().size(), 1);
    QCOMPARE(fixture.cloud.results().constFirst().resultName, ResultName::TCP);
    QCOMPARE(finished.count(), 1);
}

QTEST_MAIN(TestEngineRuns)
#include "tst_engineruns.moc"
