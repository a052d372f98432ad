#include "engine/testcatalogue.h"

#include <QtTest>

class TestCatalogue : public QObject
{
    Q_OBJECT

private slots:
    void knownTypes_data();
    void knownTypes();
    void unknownTypes_data();
    void unknownTypes();
    void statusIdentifier();
};

void TestCatalogue::knownTypes_data()
{
    QTest::addColumn<QString>("code");
    QTest::addColumn<int>("cost");
    QTest::addColumn<QString>("displayName");
    QTest::newRow("traceroute") << "TST_TRACEROUTE" << 1 << "Traceroute";
    QTest::newRow("netinfo") << "TST_NETINFO" << 1 << "Network Information";
    QTest::newRow("icmp ping") << "TST_ICMPPING" << 1 << "ICMP Ping";
    QTest::newRow("udp ping") << "TST_UDPPING" << 1 << "UDP Ping";
    QTest::newRow("dns") << "TST_DNS" << 1 << "DNS";
    QTest::newRow("nat timeout is free") << "TST_NATBINDINGTIMEOUT" << 0 << "NAT Binding Timeout";
    QTest::newRow("nat stress without G") << "TST_NATBINDINSTRESS" << 1 << "NAT Binding Stress";
    QTest::newRow("sip alg") << "TST_SIPALG" << 1 << "SIP ALG";
    QTest::newRow("udp stream") << "TST_UDPSTREAM" << 1 << "UDP Stream";
    QTest::newRow("bandwidth") << "TST_BANDWIDTH" << 1 << "Bandwidth";
    QTest::newRow("reverse traceroute") << "TST_REVERSETRACEROUTE" << 1 << "Reverse Traceroute";
    QTest::newRow("tcp") << "TST_TCP" << 1 << "TCP";
}

void TestCatalogue::knownTypes()
{
    QFETCH(QString, code);
    QFETCH(int, cost);
    QFETCH(QString, displayName);
    QVERIFY(testCosts().contains(code));
    QCOMPARE(testCosts().value(code), cost);
    QCOMPARE(testDisplayNames().value(code), displayName);
}

void TestCatalogue::unknownTypes_data()
{
    QTest::addColumn<QString>("code");
    QTest::newRow("stress spelled with G") << "TST_NATBINDINGSTRESS";
    QTest::newRow("lower case") << "tst_dns";
    QTest::newRow("empty") << "";
}

void TestCatalogue::unknownTypes()
{
    QFETCH(QString, code);
    QVERIFY(!testCosts().contains(code));
    QVERIFY(!testDisplayNames().contains(code));
}

void TestCatalogue::statusIdentifier()
{
    QCOMPARE(testCosts().size(), 12);
    QCOMPARE(testDisplayNames().size(), 12);
    QCOMPARE(::statusIdentifier("TST_UDPPING", "198.51.100.7 5061"), "UDP Ping 198.51.100.7 5061");
}

QTEST_GUILESS_MAIN(TestCatalogue)
#include "tst_testcatalogue.moc"
