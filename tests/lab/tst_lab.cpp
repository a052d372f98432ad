#include "labnetwork.h"

#include <QUdpSocket>
#include <QtTest>

// The lab itself: a datagram from the probe host reaches the server host
// through the router, and the server sees the NAT's address or the probe's
// own, as the lab was built.
class TestLab : public QObject
{
    Q_OBJECT

private slots:
    void datagramCrossesRouters_data();
    void datagramCrossesRouters();
};

void TestLab::datagramCrossesRouters_data()
{
    QTest::addColumn<int>("routers");
    QTest::addColumn<bool>("nat");
    QTest::newRow("one router with NAT") << 1 << true;
    QTest::newRow("two routers with NAT") << 2 << true;
    QTest::newRow("two routers without NAT") << 2 << false;
}

void TestLab::datagramCrossesRouters()
{
    QFETCH(int, routers);
    QFETCH(bool, nat);
    if (!LabNetwork::available())
        QSKIP("the namespace lab needs root");
    LabNetwork lab(QStringLiteral("qlab"), {routers, nat});
    QVERIFY(lab.up());

    QVERIFY(lab.enter(QStringLiteral("server")));
    QUdpSocket server;
    QVERIFY(server.bind(LabNetwork::serverAddress(), 40000));
    QVERIFY(lab.enter(QStringLiteral("probe")));
    QUdpSocket probe;
    QVERIFY(probe.bind(QHostAddress(QHostAddress::AnyIPv4), 0));
    probe.writeDatagram("hello", LabNetwork::serverAddress(), 40000);

    QTRY_VERIFY(server.hasPendingDatagrams());
    QHostAddress sender;
    QByteArray datagram(16, '\0');
    datagram.resize(int(server.readDatagram(datagram.data(), datagram.size(), &sender)));
    QCOMPARE(datagram, QByteArray("hello"));
    QCOMPARE(sender, lab.publicAddress());
}

QTEST_GUILESS_MAIN(TestLab)
#include "tst_lab.moc"
