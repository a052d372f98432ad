/*
 * Changes the routes or the ARP behaviour of a fresh lab, then runs the network information test
 * from its probe host and compares the four reported addresses with the lab's own. The expected
 * hardware addresses are read from the lab's devices, while the IP addresses are fixed. A field
 * that can't be determined must read "error" without spoiling the others.
 */
#include "labnetwork.h"
#include "nettests/netinfo/netinfo.h"

#include <QSignalSpy>
#include <QtTest>

// Network information on the probe host of the lab: behind the router, with
// the provider on the local network, and without any default route.
class TestNetInfoLab : public QObject
{
    Q_OBJECT

private slots:
    void probeHost_data();
    void probeHost();
};

namespace {

// The command's result is not checked here: if nothing is read the address is empty, which the
// caller must rule out. Trimming drops the newline that ends the sysfs file.
QString linkAddress(LabNetwork &lab, const QString &host, const QString &device)
{
    QByteArray output;
    lab.run(host, {"cat", "/sys/class/net/" + device + "/address"}, &output);
    return QString::fromLatin1(output).trimmed();
}

} // namespace

void TestNetInfoLab::probeHost_data()
{
    QTest::addColumn<QString>("routeProbeHost");
    QTest::addColumn<bool>("defaultRoute");
    QTest::addColumn<bool>("localKnown");
    QTest::addColumn<bool>("gatewayKnown");
    QTest::addColumn<bool>("routerAnswersArp");
    QTest::newRow("provider behind the router") << "198.18.2.2" << true << true << true << true;
    QTest::newRow("router silent on ARP: its address without its MAC")
        << "198.18.2.2" << true << true << true << false;
    // This address is the router's own on the probe's network, so the route is direct and has no
    // gateway to report.
    QTest::newRow("provider on the local network") << "198.18.1.1" << true << true << false << true;
    QTest::newRow("no default route") << "198.18.2.2" << false << false << false << true;
    // A name no lookup accepts, so that no query leaves the lab.
    QTest::newRow("route probe host name unusable") << "bad..host" << true << true << false << true;
}

void TestNetInfoLab::probeHost()
{
    QFETCH(QString, routeProbeHost);
    QFETCH(bool, defaultRoute);
    QFETCH(bool, localKnown);
    QFETCH(bool, gatewayKnown);
    QFETCH(bool, routerAnswersArp);
    if (!LabNetwork::available())
        QSKIP("the namespace lab needs root");

    // Built anew for each row, so a deleted route or an ARP drop rule does not carry over to the
    // next.
    LabNetwork lab(QStringLiteral("qengn"));
    QVERIFY(lab.up());
    if (!defaultRoute)
        QVERIFY(lab.run(QStringLiteral("probe"), {"ip", "route", "del", "default"}));
    if (!routerAnswersArp)
        QVERIFY(
            lab.run(QStringLiteral("r1"),
                    {"nft", "add table arp qeng; add chain arp qeng in { type filter hook input "
                            "priority 0; policy drop; }"}));
    const QString probeMac = linkAddress(lab, QStringLiteral("probe"), QStringLiteral("eth0"));
    const QString routerMac = linkAddress(lab, QStringLiteral("r1"), QStringLiteral("lan"));
    QVERIFY(!probeMac.isEmpty() && !routerMac.isEmpty());
    // Must come before the test runs, so that it sees the probe host's routes and neighbours
    // rather than this machine's.
    QVERIFY(lab.enter(QStringLiteral("probe")));

    NetInfo test(QUuid::createUuid(), routeProbeHost);
    // Has to be set up before run(); the row also fails if this message never appears.
    if (!routerAnswersArp)
        QTest::ignoreMessage(QtCriticalMsg, "Error: SendARP failed with error = 113");
    QSignalSpy finished(&test, &NetInfo::networkInformationTestFinished);
    test.run();
    // Neither the lookup nor the gateway's answer is awaited inside run().
    QCOMPARE(finished.count(), 0);
    QVERIFY(finished.wait(NetInfo::neighbourWaitMs + 10000));
    // Two more poll intervals give a poll still running the time to send a second signal, which
    // the count below would show.
    QTest::qWait(NeighbourResolver::pollIntervalMs * 2);
    QCOMPARE(finished.count(), 1);
    const QJsonObject data = finished.constFirst().at(1).toJsonObject();
    const QString error = QStringLiteral("error");
    QCOMPARE(data.value("local_ip").toString(), localKnown ? QStringLiteral("198.18.1.2") : error);
    QCOMPARE(data.value("local_mac").toString(), localKnown ? probeMac : error);
    QCOMPARE(data.value("gateway_ip").toString(),
             gatewayKnown ? QStringLiteral("198.18.1.1") : error);
    QCOMPARE(data.value("gateway_mac").toString(),
             gatewayKnown && routerAnswersArp ? routerMac : error);
}

QTEST_GUILESS_MAIN(TestNetInfoLab)
#include "tst_netinfolab.moc"
