#include "buildconfig.h"
#include "engine/testcatalogue.h"
#include "enginefixture.h"
#include "labnetwork.h"
#include "nettests/icmp/echoworker.h"
#include "privateetcfiles.h"
#include "silentnetwork.h"

#include <QElapsedTimer>
#include <QNetworkDatagram>
#include <QProcess>
#include <QTcpServer>
#include <QTcpSocket>
#include <QUdpSocket>
#include <QtTest>

#include <algorithm>
#include <memory>
#include <sched.h>

// Stopping while tests wait on peers that never answer: a name server that
// swallows every query, TCP peers that accept and stay mute, an address
// whose packets vanish. Neither the engine nor the daemon may wait for them.
// The suite gives itself a network namespace with only a loopback, where
// 127.0.0.1 is the silent name server and 127.0.0.9 drops all it is sent.
class TestShutdown : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void engineStopsPromptly_data();
    void engineStopsPromptly();
    void daemonStopsOnSignal_data();
    void daemonStopsOnSignal();

private:
    QTemporaryDir certificateDirectory;
    std::unique_ptr<TestCertificates> certificates;
    std::unique_ptr<PrivateEtcFiles> etc;
    QUdpSocket silentNameServer;
    QTcpServer mutePeers[2];
    QList<QTcpSocket *> mutedConnections;
};

namespace {

const QString silentTarget = QStringLiteral("127.0.0.9");
const char staticHost[] = QOVA_STATIC_HOST;
// A service manager waits about this long before it kills.
constexpr int stopBoundMs = 5000;
// The engine's own teardown has nothing to wait for.
constexpr int engineTeardownBoundMs = 1000;

} // namespace

void TestShutdown::initTestCase()
{
    if (!LabNetwork::available())
        QSKIP("a network namespace of its own needs root");
    certificates = std::make_unique<TestCertificates>(certificateDirectory.path(),
                                                      QStringList{QString::fromLatin1(staticHost)});
    QVERIFY2(certificates->generate(), qPrintable(certificates->errorString()));

    // Before any thread starts, so that lookup threads and the daemon share
    // the namespace.
    QVERIFY(enterSilentNetwork(silentTarget));
    etc = std::make_unique<PrivateEtcFiles>();
    QVERIFY(etc->isValid());
    QVERIFY(etc->replace("/etc/resolv.conf", "nameserver 127.0.0.1\n"));

    QVERIFY(silentNameServer.bind(QHostAddress::LocalHost, 53));
    connect(&silentNameServer, &QUdpSocket::readyRead, this, [this] {
        while (silentNameServer.hasPendingDatagrams())
            silentNameServer.receiveDatagram(0);
    });
    // The bandwidth and reverse traceroute servers' ports.
    const quint16 mutePorts[2] = {5970, 10012};
    for (int i = 0; i < 2; ++i) {
        QVERIFY(mutePeers[i].listen(QHostAddress::LocalHost, mutePorts[i]));
        connect(&mutePeers[i], &QTcpServer::newConnection, this, [this, i] {
            while (QTcpSocket *socket = mutePeers[i].nextPendingConnection())
                mutedConnections.append(socket);
        });
    }
}

void TestShutdown::engineStopsPromptly_data()
{
    QTest::addColumn<QString>("type");
    QTest::addColumn<QString>("arguments");

    QTest::newRow("DNS through a silent name server") << TestType::DNS << QString();
    // The route probe host is not in the hosts file: its lookup goes to the
    // silent name server.
    QTest::newRow("network information through a silent name server")
        << TestType::NetInfo << QString();
    QTest::newRow("ICMP ping to a silent target") << TestType::ICMPPing << silentTarget;
    QTest::newRow("traceroute to a silent target") << TestType::Traceroute << silentTarget;
    QTest::newRow("UDP ping to a silent target") << TestType::UDPPing << silentTarget + " 5061";
    QTest::newRow("NAT binding timeout to a silent target")
        << TestType::NatBindingTimeout << silentTarget;
    QTest::newRow("NAT binding stress to a silent target")
        << TestType::NatBindingStress << silentTarget;
    QTest::newRow("SIP ALG to a silent target") << TestType::SipAlg << silentTarget;
    QTest::newRow("TCP connect to a silent target") << TestType::TCP << silentTarget + " 80";
    QTest::newRow("bandwidth with a mute peer") << TestType::Bandwidth << "127.0.0.1";
    QTest::newRow("reverse traceroute with a mute peer")
        << TestType::ReverseTraceroute << "127.0.0.1";
}

void TestShutdown::engineStopsPromptly()
{
    QFETCH(QString, type);
    QFETCH(QString, arguments);

    auto fixture = std::make_unique<EngineFixture>(*certificates);
    QVERIFY(fixture->waitUntilAwake());
    // A request counts as held while its host is still looked up; the test
    // has to be past that, with its own packets out, when the engine goes.
    bool started = false;
    connect(fixture->engine.get(), &Zelk::sequenceStatusChanged, this,
            [&started](QUuid, QString, QString status) {
                started = started || status == QLatin1String("Started");
            });
    fixture->engine->enqueueNewTestRequest(type, arguments, QString(), QJsonObject(), 2);
    // Reverse lookups of the destination go to the silent name server first.
    QTRY_VERIFY_WITH_TIMEOUT(started, 30000);
    QVERIFY(fixture->engine->isTestEnqueuedOrRunning(type, arguments));
    // Well into the test: its packets or connections are out and unanswered.
    QTest::qWait(1000);

    QElapsedTimer teardown;
    teardown.start();
    fixture.reset();
    QVERIFY2(teardown.elapsed() < engineTeardownBoundMs,
             qPrintable(QString::number(teardown.elapsed())));
    // Echo threads end by their own time-out; none may outlive it by much.
    QTRY_COMPARE_WITH_TIMEOUT(ICMP::EchoWorker::activeCount(), 0, 10000);
}

void TestShutdown::daemonStopsOnSignal_data()
{
    QTest::addColumn<bool>("staticHostKnown");

    // The kill-switch host is the first name the daemon looks up.
    QTest::newRow("kill-switch host looked up through a silent name server") << false;
    QTest::newRow("periodic tests against silent peers") << true;
}

void TestShutdown::daemonStopsOnSignal()
{
    QFETCH(bool, staticHostKnown);

    QVERIFY(etc->replace("/etc/hosts", staticHostKnown
                                           ? QByteArray("127.0.0.1 localhost ") + staticHost + "\n"
                                           : QByteArray("127.0.0.1 localhost\n")));
    CloudSimulator cloud(*certificates);
    CloudSimulator killSwitchHost(*certificates);
    QVERIFY(cloud.listen());
    QVERIFY(killSwitchHost.listen(QHostAddress::LocalHost, 443));
    // The cycle that waking starts: network information and DNS through the
    // silent name server, then a traceroute and a UDP ping to the silent
    // target.
    cloud.setTargets(QJsonArray{QJsonObject{{"name", "silent"}, {"ip", silentTarget}}});

    QTemporaryDir home;
    {
        QSettings settings(home.filePath("BrenvikInc/Qova Network Test.conf"),
                           QSettings::IniFormat);
        settings.setValue("system_test_code", "0b5e3f0e-1111-4222-8333-944445555666");
        settings.setValue("client_api_password", CloudSimulator::testPassword());
        settings.setValue("extra_ca_file", certificates->caFile());
        settings.setValue("verbose", true);
        // Its mute peers and silent target are on loopback.
        settings.setValue("allow_local_destinations", true);
    }
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert("XDG_CONFIG_HOME", home.path());
    environment.insert("HOME", home.path());
    environment.insert("ZEZAVIVE_API_URL", cloud.apiBase().toString());
    environment.insert("ZEZAVIVE_RESULT_INGESTER_URL", cloud.resultIngesterBase().toString());
    environment.insert("ZEZAVIVE_SYSCODE_HASHMAP_URL", cloud.systemCodeHashMapBase().toString());
    environment.insert("ASAN_OPTIONS", "detect_leaks=1:fast_unwind_on_malloc=0");

    QProcess daemon;
    auto stop = qScopeGuard([&daemon] {
        daemon.kill();
        daemon.waitForFinished();
    });
    QByteArray log;
    connect(&daemon, &QProcess::readyReadStandardError, this,
            [&] { log += daemon.readAllStandardError(); });
    daemon.setProcessEnvironment(environment);
    daemon.start(QOVA_PROBE_BINARY, {"-d"});
    QVERIFY(daemon.waitForStarted());

    if (staticHostKnown) {
        // Awake: the destinations are asked for, and the cycle they start
        // gets under way.
        QTRY_VERIFY_WITH_TIMEOUT(
            [&cloud] {
                const QList<HttpRequest> requests = cloud.requests();
                return std::any_of(requests.begin(), requests.end(), [](const HttpRequest &r) {
                    return r.path.endsWith("/targets");
                });
            }(),
            30000);
    } else {
        // The end of the engine's start-up, slow under the sanitizers.
        QTRY_VERIFY_WITH_TIMEOUT(log.contains("System Code:"), 30000);
    }
    // Time for the lookups and probes to go out and stay unanswered.
    QTest::qWait(2000);

    QElapsedTimer stopping;
    stopping.start();
    daemon.terminate();
    QVERIFY2(daemon.waitForFinished(stopBoundMs + 25000), log.constData());
    QVERIFY2(stopping.elapsed() < stopBoundMs,
             qPrintable(QString::number(stopping.elapsed()) + " ms\n" + log.right(3000)));
    QCOMPARE(daemon.exitStatus(), QProcess::NormalExit);
    QCOMPARE(daemon.exitCode(), 0);
}

QTEST_GUILESS_MAIN(TestShutdown)
#include "tst_shutdown.moc"
