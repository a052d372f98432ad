#include "labnetwork.h"
#include "nettests/dns/dns.h"
#include "privateetcfiles.h"

#include <QJsonArray>
#include <QTemporaryDir>
#include <QtTest>

namespace {

const QHostAddress serverV6(QStringLiteral("fd02::2"));
// Routed into a black hole by the router: a name server that never answers.
const QHostAddress silent(QStringLiteral("198.18.9.9"));

const QString aName = QStringLiteral("a.lab.test");
const QString srvName = QStringLiteral("_sip._udp.lab.test");

QStringList texts(const QJsonArray &records, const QString &key)
{
    QStringList result;
    for (const QJsonValue &record : records)
        result << record.toObject().value(key).toString();
    result.sort();
    return result;
}

// The servers asked, in the order of the data.
QStringList nameservers(const QJsonArray &lookups)
{
    QStringList result;
    for (const QJsonValue &lookup : lookups)
        result << lookup.toObject().value("nameserver").toString();
    return result;
}

} // namespace

// The DNS test against dnsmasq on the lab's server host: the A name through
// every configured server, each asked directly, and the SRV name through the
// system resolver, whose configuration the test replaces with its own.
class TestDNS : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanupTestCase();
    void dataHoldsExactlyTheConfiguredRecords();
    void askedServerIsUsedWhateverTheSystemResolverHas_data();
    void askedServerIsUsedWhateverTheSystemResolverHas();
    void aOnlyWaitsForEveryServerWhenTheFirstHasNoRoute();
    void nothingToLookUpDoesNotStart();

private:
    QJsonObject runTest(const DnsLookupNames &names, const QByteArray &servers, int timeout);

    std::unique_ptr<PrivateEtcFiles> etc;
    std::unique_ptr<LabNetwork> lab;
    QTemporaryDir folder;
};

void TestDNS::initTestCase()
{
    if (!LabNetwork::available())
        QSKIP("the namespace lab needs root");
    etc = std::make_unique<PrivateEtcFiles>();
    QVERIFY(etc->isValid());
    QVERIFY(etc->replace(QStringLiteral("/etc/resolv.conf"), "nameserver 198.18.2.2\n"));

    lab = std::make_unique<LabNetwork>(QStringLiteral("qicmpd"));
    QVERIFY(lab->up());
    auto run = [this](const QString &host, const QString &command) {
        return lab->run(host, command.split(QLatin1Char(' ')));
    };
    QVERIFY(run("r1", "ip route add blackhole " + silent.toString()));
    // IPv6 between probe and server, routed by the router without NAT.
    QVERIFY(run("probe", "ip addr add fd01::2/64 dev eth0 nodad"));
    QVERIFY(run("probe", "ip route add fd02::/64 via fd01::1"));
    QVERIFY(run("r1", "ip addr add fd01::1/64 dev lan nodad"));
    QVERIFY(run("r1", "ip addr add fd02::1/64 dev wan nodad"));
    QVERIFY(run("r1", "sysctl -qw net.ipv6.conf.all.forwarding=1"));
    QVERIFY(run("server", "ip addr add fd02::2/64 dev eth0 nodad"));
    QVERIFY(run("server", "ip route add fd01::/64 via fd02::1"));

    lab->start(QStringLiteral("server"), QStringLiteral("dnsmasq"),
               {"--keep-in-foreground", "--conf-file=/dev/null", "--no-resolv", "--no-hosts",
                "--pid-file", "--user=root", "--bind-interfaces", "--listen-address=198.18.2.2",
                "--listen-address=fd02::2", "--host-record=" + aName + ",198.18.7.1",
                "--host-record=" + aName + ",198.18.7.2",
                "--srv-host=" + srvName + ",sip1.lab.test,5060,20,10",
                "--srv-host=" + srvName + ",sip2.lab.test,5062,30,0"});
    QVERIFY(lab->enter(QStringLiteral("probe")));
    // Ready once it answers.
    QTRY_VERIFY_WITH_TIMEOUT(
        [] {
            NameServerLookup lookup(DnsMessage::A, aName, LabNetwork::serverAddress());
            QSignalSpy finished(&lookup, &NameServerLookup::finished);
            lookup.lookup();
            return finished.wait(1000) && !lookup.hasError();
        }(),
        10000);
}

void TestDNS::cleanupTestCase()
{
    lab.reset();
}

QJsonObject TestDNS::runTest(const DnsLookupNames &names, const QByteArray &servers, int timeout)
{
    const QString path = folder.filePath(QUuid::createUuid().toString(QUuid::WithoutBraces));
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly) || file.write(servers) != servers.size())
        return {};
    file.close();
    const QUuid code = QUuid::createUuid();
    DNS test(code, names, Platform::ResolverConfiguration(path, QString()), timeout);
    QSignalSpy finished(&test, &DNS::dnsTestFinished);
    if (!test.start() || !finished.wait(timeout + 5000) || finished.at(0).at(0).toUuid() != code)
        return {};
    return finished.at(0).at(1).toJsonObject();
}

void TestDNS::dataHoldsExactlyTheConfiguredRecords()
{
    const QJsonObject data =
        runTest({aName, srvName}, "nameserver 198.18.2.2\nnameserver 198.18.9.9\n", 2000);
    QCOMPARE(data.keys(), (QStringList{"a_lookup_name", "a_lookup_status", "a_lookups",
                                       "srv_lookup_name", "srv_lookup_status", "srv_records"}));
    QCOMPARE(data.value("a_lookup_name").toString(), aName);
    QCOMPARE(data.value("a_lookup_status").toString(), QStringLiteral("SUCCESS"));

    // The configured servers, then the three fixed site-local ones.
    const QJsonArray lookups = data.value("a_lookups").toArray();
    QCOMPARE(nameservers(lookups), (QStringList{"198.18.2.2", "198.18.9.9", "fec0:0:0:ffff::1",
                                                "fec0:0:0:ffff::2", "fec0:0:0:ffff::3"}));
    const QJsonObject answered = lookups.at(0).toObject();
    QCOMPARE(answered.value("a_lookup_status").toString(), QStringLiteral("SUCCESS"));
    QCOMPARE(texts(answered.value("records").toArray(), "ip"),
             (QStringList{"198.18.7.1", "198.18.7.2"}));
    const QJsonObject neverAnswered = lookups.at(1).toObject();
    QCOMPARE(neverAnswered.value("a_lookup_status").toString(), QStringLiteral("TIMEOUT"));
    QVERIFY(neverAnswered.value("records").toArray().isEmpty());
    // The lab has no route to the site-local servers: an error at once.
    for (int i = 2; i < 5; ++i) {
        const QString status = lookups.at(i).toObject().value("a_lookup_status").toString();
        QVERIFY2(status != QLatin1String("SUCCESS") && status != QLatin1String("TIMEOUT"),
                 qPrintable(status));
    }

    QCOMPARE(data.value("srv_lookup_name").toString(), srvName);
    QCOMPARE(data.value("srv_lookup_status").toString(), QStringLiteral("SUCCESS"));
    // Target, weight, priority; the port is not reported.
    QCOMPARE(texts(data.value("srv_records").toArray(), "srv"),
             (QStringList{"sip1.lab.test 10 20", "sip2.lab.test 0 30"}));
}

void TestDNS::askedServerIsUsedWhateverTheSystemResolverHas_data()
{
    QTest::addColumn<QString>("asked");
    QTest::addColumn<QByteArray>("systemResolvConf");
    // The system's first server is of the other family and answers nothing.
    QTest::newRow("IPv4 server, system resolver starts with IPv6")
        << QStringLiteral("198.18.2.2")
        << QByteArray("nameserver fd02::9\nnameserver 198.18.9.9\n");
    QTest::newRow("IPv6 server, system resolver starts with IPv4")
        << serverV6.toString() << QByteArray("nameserver 198.18.9.9\nnameserver fd02::9\n");
}

void TestDNS::askedServerIsUsedWhateverTheSystemResolverHas()
{
    QFETCH(QString, asked);
    QFETCH(QByteArray, systemResolvConf);
    QVERIFY(etc->replace(QStringLiteral("/etc/resolv.conf"), systemResolvConf));
    const QJsonObject data =
        runTest({aName, QString()}, "nameserver " + asked.toLatin1() + "\n", 2000);
    QVERIFY(etc->replace(QStringLiteral("/etc/resolv.conf"), "nameserver 198.18.2.2\n"));

    QCOMPARE(data.keys(), (QStringList{"a_lookup_name", "a_lookup_status", "a_lookups"}));
    const QJsonObject lookup = data.value("a_lookups").toArray().at(0).toObject();
    QCOMPARE(lookup.value("nameserver").toString(), asked);
    QCOMPARE(lookup.value("a_lookup_status").toString(), QStringLiteral("SUCCESS"));
    QCOMPARE(texts(lookup.value("records").toArray(), "ip"),
             (QStringList{"198.18.7.1", "198.18.7.2"}));
}

void TestDNS::aOnlyWaitsForEveryServerWhenTheFirstHasNoRoute()
{
    // The probe has no route to fec0::/10: the first lookup fails while the
    // test is still starting the others.
    const QJsonObject data =
        runTest({aName, QString()}, "nameserver fec0::9\nnameserver 198.18.2.2\n", 2000);
    const QJsonArray lookups = data.value("a_lookups").toArray();
    QCOMPARE(nameservers(lookups), (QStringList{"fec0::9", "198.18.2.2", "fec0:0:0:ffff::1",
                                                "fec0:0:0:ffff::2", "fec0:0:0:ffff::3"}));
    const QString unroutable = lookups.at(0).toObject().value("a_lookup_status").toString();
    QVERIFY2(unroutable != QLatin1String("SUCCESS") && unroutable != QLatin1String("TIMEOUT"),
             qPrintable(unroutable));
    QCOMPARE(lookups.at(1).toObject().value("a_lookup_status").toString(),
             QStringLiteral("SUCCESS"));
    QCOMPARE(data.value("a_lookup_status").toString(), QStringLiteral("SUCCESS"));
}

void TestDNS::nothingToLookUpDoesNotStart()
{
    DNS test(QUuid::createUuid(),
             DnsLookupNames::fromParameters({{"name", "lab.test"}, {"request_type", "MX"}}));
    QSignalSpy finished(&test, &DNS::dnsTestFinished);
    QVERIFY(!test.start());
    QCOMPARE(finished.count(), 0);
}

QTEST_GUILESS_MAIN(TestDNS)
#include "tst_dns.moc"
