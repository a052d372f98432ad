#include "buildconfig.h"
#include "engine/testcatalogue.h"
#include "enginefixture.h"
#include "labnetwork.h"
#include "privateetcfiles.h"

#include <QJsonArray>
#include <QProcess>
#include <QUdpSocket>
#include <QtTest>

#include <sched.h>

// The DNS test run through the engine against dnsmasq. The engine asks the
// machine's own resolver configuration, so the suite gives itself a network
// namespace with nothing but a loopback (the fixed site-local servers the test
// also asks go nowhere) and a resolv.conf that names dnsmasq on it.
class TestEngineDns : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanupTestCase();
    void lookupThroughEngine_data();
    void lookupThroughEngine();

private:
    QTemporaryDir certificateDirectory;
    std::unique_ptr<TestCertificates> certificates;
    std::unique_ptr<PrivateEtcFiles> etc;
    QProcess dnsmasq;
};

namespace {

const QString aName = QStringLiteral("a.engine.test");
const QString srvName = QStringLiteral("_sip._udp.engine.test");
const QString defaultAName = QStringLiteral(QOVA_DOMAIN);
const QString defaultSrvName = QStringLiteral("_sip._udp." QOVA_SIP_REGISTRATION_HOST);

QStringList srvTexts(const QJsonObject &data)
{
    QStringList texts;
    for (const QJsonValue &record : data.value("srv_records").toArray())
        texts << record.toObject().value("srv").toString();
    return texts;
}

// The addresses the loopback server gave for the A name.
QStringList loopbackRecords(const QJsonObject &data)
{
    QStringList addresses;
    for (const QJsonValue &lookup : data.value("a_lookups").toArray()) {
        if (lookup.toObject().value("nameserver").toString() != QLatin1String("127.0.0.1"))
            continue;
        for (const QJsonValue &record : lookup.toObject().value("records").toArray())
            addresses << record.toObject().value("ip").toString();
    }
    addresses.sort();
    return addresses;
}

} // namespace

void TestEngineDns::initTestCase()
{
    if (!LabNetwork::available())
        QSKIP("a network namespace of its own needs root");
    certificates = std::make_unique<TestCertificates>(certificateDirectory.path());
    QVERIFY2(certificates->generate(), qPrintable(certificates->errorString()));

    // Before any thread starts: threads and processes started from here on
    // share this namespace, among them the lookup threads.
    QVERIFY(::unshare(CLONE_NEWNET) == 0);
    QCOMPARE(QProcess::execute(QStringLiteral("ip"), {"link", "set", "lo", "up"}), 0);
    etc = std::make_unique<PrivateEtcFiles>();
    QVERIFY(etc->isValid());
    QVERIFY(etc->replace(QStringLiteral("/etc/resolv.conf"), "nameserver 127.0.0.1\n"));

    dnsmasq.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    dnsmasq.start(QStringLiteral("dnsmasq"),
                  {"--keep-in-foreground", "--conf-file=/dev/null", "--no-resolv", "--no-hosts",
                   "--pid-file", "--user=root", "--bind-interfaces", "--listen-address=127.0.0.1",
                   "--host-record=" + aName + ",198.18.7.1",
                   "--host-record=" + aName + ",198.18.7.2",
                   "--host-record=" + defaultAName + ",198.18.7.3",
                   "--srv-host=" + srvName + ",sip1.engine.test,5060,20,10",
                   "--srv-host=" + defaultSrvName + ",sip2.engine.test,5062,30,0"});
    QVERIFY(dnsmasq.waitForStarted());
    // Ready once something listens on the DNS port.
    QTRY_VERIFY_WITH_TIMEOUT(
        [] {
            QUdpSocket probe;
            return !probe.bind(QHostAddress::LocalHost, 53, QUdpSocket::DontShareAddress);
        }(),
        10000);
}

void TestEngineDns::cleanupTestCase()
{
    if (dnsmasq.state() != QProcess::NotRunning) {
        dnsmasq.terminate();
        dnsmasq.waitForFinished();
    }
}

void TestEngineDns::lookupThroughEngine_data()
{
    QTest::addColumn<QJsonObject>("parameters");
    QTest::addColumn<QStringList>("addresses");
    QTest::addColumn<QStringList>("services");

    QTest::newRow("A name from the parameters")
        << QJsonObject{{"name", aName}, {"request_type", "A"}}
        << QStringList{"198.18.7.1", "198.18.7.2"} << QStringList();
    QTest::newRow("SRV name from the parameters")
        << QJsonObject{{"name", srvName}, {"request_type", "SRV"}} << QStringList()
        << QStringList{"sip1.engine.test 10 20"};
    QTest::newRow("no parameters: the provider's names")
        << QJsonObject() << QStringList{"198.18.7.3"} << QStringList{"sip2.engine.test 0 30"};
}

void TestEngineDns::lookupThroughEngine()
{
    QFETCH(QJsonObject, parameters);
    QFETCH(QStringList, addresses);
    QFETCH(QStringList, services);

    EngineFixture fixture(*certificates);
    QVERIFY(fixture.waitUntilAwake());
    CommandRequest request(TestType::DNS, QString(), QStringLiteral("engine dns"));
    request.setTestCode(QUuid::createUuid());
    request.setId(QStringLiteral("dns-1"));
    request.setParameters(parameters);
    QVERIFY(!fixture.engine->enqueueTestRequest(request).isNull());

    // The site-local servers are unreachable here; at worst the run waits for
    // its time-out.
    QTRY_COMPARE_WITH_TIMEOUT(fixture.cloud.results().size(), 1, 30000);
    const CloudSimulator::Result result = fixture.cloud.results().constFirst();
    QCOMPARE(result.resultName, ResultName::DNS);
    const QJsonObject &data = result.document;
    QCOMPARE(data.value("test_code").toString(),
             request.getTestCode().toString(QUuid::WithoutBraces));
    QCOMPARE(data.value("test_note").toString(), QStringLiteral("engine dns"));
    QCOMPARE(data.contains("a_lookups"), !addresses.isEmpty());
    QCOMPARE(loopbackRecords(data), addresses);
    QCOMPARE(data.contains("srv_records"), !services.isEmpty());
    QCOMPARE(srvTexts(data), services);
    QCOMPARE(fixture.engine->runningTestsCost(), 0);
    // The acknowledgement is answered with a challenge first, so it may
    // arrive after the result.
    QTRY_VERIFY(!fixture.cloud.acknowledgements().isEmpty());
    QCOMPARE(fixture.cloud.acknowledgements().constFirst().executionState,
             QStringLiteral("ACKNOWLEDGED"));
}

QTEST_MAIN(TestEngineDns)
#include "tst_enginedns.moc"
