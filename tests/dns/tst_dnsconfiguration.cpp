/*
 * Feeds request parameters and resolver files to the DNS test's configuration code and compares
 * the names and server lists that come out. Each table function fills rows for the check of the
 * same name. The resolver files are written into a temporary folder and handed over by path. The
 * last test goes one step further and builds a DNS object from such a configuration, to see which
 * servers it adds after the configured ones.
 */
#include "nettests/dns/dns.h"
#include "nettests/dns/dnslookupnames.h"
#include "platform/resolverconfiguration.h"

#include "buildconfig.h"

#include <QTemporaryDir>
#include <QtTest>

// Where the DNS test gets its names and its servers from: the request's
// parameters, and the machine's resolver configuration with a local stub
// resolver replaced by its upstream servers.
class TestDnsConfiguration : public QObject
{
    Q_OBJECT

private slots:
    // Qt Test pairs the slots by name: the one ending in _data runs first, then its partner runs
    // once for each row.
    void lookupNames_data();
    void lookupNames();
    void dnsServers_data();
    void dnsServers();
    void fixedServersFollowTheMachinesOwn();
};

void TestDnsConfiguration::lookupNames_data()
{
    QTest::addColumn<QJsonObject>("parameters");
    QTest::addColumn<QString>("aName");
    QTest::addColumn<QString>("srvName");

    QTest::newRow("empty object: both defaults")
        << QJsonObject() << QStringLiteral(QOVA_DOMAIN)
        << QStringLiteral("_sip._udp." QOVA_SIP_REGISTRATION_HOST);
    // A request with a type fills only that type's name. QString() equals an empty string here, so
    // the rows do not tell null from empty.
    QTest::newRow("A name only") << QJsonObject{{"name", "a.lab.test"}, {"request_type", "A"}}
                                 << "a.lab.test" << QString();
    QTest::newRow("SRV name only")
        << QJsonObject{{"name", "_sip._udp.lab.test"}, {"request_type", "SRV"}} << QString()
        << "_sip._udp.lab.test";
    QTest::newRow("MX: nothing") << QJsonObject{{"name", "lab.test"}, {"request_type", "MX"}}
                                 << QString() << QString();
    // An unknown type does not fall back to the defaults of the empty object.
    QTest::newRow("type compared exactly: nothing")
        << QJsonObject{{"name", "lab.test"}, {"request_type", "srv"}} << QString() << QString();
    QTest::newRow("empty name: nothing")
        << QJsonObject{{"name", ""}, {"request_type", "A"}} << QString() << QString();
}

void TestDnsConfiguration::lookupNames()
{
    QFETCH(QJsonObject, parameters);
    QFETCH(QString, aName);
    QFETCH(QString, srvName);
    const DnsLookupNames names = DnsLookupNames::fromParameters(parameters);
    QCOMPARE(names.aLookupName, aName);
    QCOMPARE(names.srvLookupName, srvName);
}

void TestDnsConfiguration::dnsServers_data()
{
    QTest::addColumn<QByteArray>("resolvConf");
    QTest::addColumn<QByteArray>("upstream"); // null: no such file
    QTest::addColumn<QStringList>("servers");

    // Leading blanks, a tab as separator and trailing blanks are accepted. The bad address is
    // dropped without ending the list, and the last line counts although it has no newline.
    QTest::newRow("servers in order, comments and options skipped")
        << QByteArray("# written by hand\nsearch lab.test\nnameserver 198.18.2.2\n"
                      "  nameserver\t2001:db8::53  \n;nameserver 10.0.0.1\noptions edns0\n"
                      "nameserver not-an-address\nnameserver 198.18.2.3")
        << QByteArray() << QStringList{"198.18.2.2", "2001:db8::53", "198.18.2.3"};
    QTest::newRow("duplicates once") << QByteArray("nameserver 198.18.2.2\nnameserver 198.18.2.2\n")
                                     << QByteArray() << QStringList{"198.18.2.2"};
    QTest::newRow("stub resolver replaced by its upstream servers")
        << QByteArray("nameserver 127.0.0.53\noptions edns0 trust-ad\n")
        << QByteArray("nameserver 198.18.2.2\nnameserver fd02::2\n")
        << QStringList{"198.18.2.2", "fd02::2"};
    QTest::newRow("stub resolver kept when its upstream is unknown")
        << QByteArray("nameserver 127.0.0.53\n") << QByteArray() << QStringList{"127.0.0.53"};
    QTest::newRow("other local resolvers kept")
        << QByteArray("nameserver 127.0.0.1\n") << QByteArray("nameserver 198.18.2.2\n")
        << QStringList{"127.0.0.1"};
    QTest::newRow("no file, no servers") << QByteArray() << QByteArray() << QStringList();
}

void TestDnsConfiguration::dnsServers()
{
    QFETCH(QByteArray, resolvConf);
    QFETCH(QByteArray, upstream);
    QFETCH(QStringList, servers);

    QTemporaryDir folder;
    // Returns the path even when the text is null and no file is made, which is how a row stands
    // for a missing file.
    auto write = [&](const QString &fileName, const QByteArray &text) {
        const QString path = folder.filePath(fileName);
        if (!text.isNull()) {
            QFile file(path);
            if (file.open(QIODevice::WriteOnly))
                file.write(text);
        }
        return path;
    };
    // The folder is declared earlier and so outlives the configuration, whenever the files are
    // read.
    const Platform::ResolverConfiguration configuration(write("resolv.conf", resolvConf),
                                                        write("upstream.conf", upstream));
    QStringList found;
    for (const QHostAddress &address : configuration.dnsServers())
        found << address.toString();
    QCOMPARE(found, servers);
}

void TestDnsConfiguration::fixedServersFollowTheMachinesOwn()
{
    // Expected after the machine's own servers, in this order.
    const QStringList fixed{"fec0:0:0:ffff::1", "fec0:0:0:ffff::2", "fec0:0:0:ffff::3"};
    QTemporaryDir folder;
    auto serversOf = [&](const QByteArray &resolvConf) {
        const QString path = folder.filePath(QStringLiteral("resolv.conf"));
        QFile file(path);
        // WriteOnly truncates, so the second call replaces the text of the first at the same path.
        if (file.open(QIODevice::WriteOnly))
            file.write(resolvConf);
        // Writes are buffered: without closing first, the configuration could read an empty file.
        file.close();
        const DNS test(QUuid::createUuid(), {QStringLiteral("a.lab.test"), QString()},
                       Platform::ResolverConfiguration(path, QString()));
        QStringList servers;
        for (const QHostAddress &address : test.dnsServers())
            servers << address.toString();
        return servers;
    };
    QCOMPARE(serversOf(""), fixed);
    // The configured ::2 keeps its place and is not added again, so only ::1 and ::3 follow.
    QCOMPARE(
        serversOf("nameserver 198.18.2.2\nnameserver fec0:0:0:ffff::2\n"),
        (QStringList{"198.18.2.2", "fec0:0:0:ffff::2", "fec0:0:0:ffff::1", "fec0:0:0:ffff::3"}));
}

QTEST_GUILESS_MAIN(TestDnsConfiguration)
#include "tst_dnsconfiguration.moc"
