#include "labnetwork.h"
#include "nettests/reversetraceroute/reversetraceroute.h"
#include "nettests/reversetraceroute/reversetraceroutehop.h"
#include "reversetraceroute/icmphopprober.h"
#include "reversetraceroute/reversetracerouteserver.h"

#include <QJsonArray>
#include <QtTest>

// The reverse traceroute across real routers: the server on the server host
// sends real echoes with growing TTLs back towards where the probe's
// connections come from, and the probe finishes as soon as the path is
// complete.
class TestReverseTracerouteLab : public QObject
{
    Q_OBJECT

private slots:
    void pathBackToProbe_data();
    void pathBackToProbe();
};

void TestReverseTracerouteLab::pathBackToProbe_data()
{
    QTest::addColumn<int>("routers");
    QTest::addColumn<bool>("nat");
    QTest::addColumn<QStringList>("path");

    QTest::newRow("one router with NAT: the NAT is the target")
        << 1 << true << QStringList{QStringLiteral("198.18.2.1")};
    QTest::newRow("two routers with NAT: the far router, then the NAT")
        << 2 << true << QStringList{QStringLiteral("198.18.2.1"), QStringLiteral("198.18.3.1")};
    QTest::newRow("two routers without NAT: both routers, then the probe")
        << 2 << false
        << QStringList{QStringLiteral("198.18.2.1"), QStringLiteral("198.18.3.1"),
                       QStringLiteral("198.18.1.2")};
}

void TestReverseTracerouteLab::pathBackToProbe()
{
    QFETCH(int, routers);
    QFETCH(bool, nat);
    QFETCH(QStringList, path);
    if (!LabNetwork::available())
        QSKIP("the namespace lab needs root");
    LabNetwork lab(QStringLiteral("qbwrt"), {routers, nat});
    QVERIFY(lab.up());

    QVERIFY(lab.enter(QStringLiteral("server")));
    IcmpHopProber echoes;
    QVERIFY(echoes.open());
    ReverseTracerouteServer server(echoes.prober());
    QVERIFY(server.listen(LabNetwork::serverAddress()));

    QVERIFY(lab.enter(QStringLiteral("probe")));
    ReverseTraceroute test(QUuid::createUuid(), LabNetwork::serverAddress());
    // No name server in the lab: every router goes without a name, and no
    // lookup leaves for the machine's resolver.
    test.setReverseLookup([](const QString &address, ReverseTracerouteHop *hop) {
        QHostInfo info;
        info.setHostName(address);
        QMetaObject::invokeMethod(
            hop, [hop, info] { hop->lookedUp(info); }, Qt::QueuedConnection);
    });
    QSignalSpy finished(&test, &ReverseTraceroute::reverseTracerouteFinished);
    QTest::ignoreMessage(QtDebugMsg, "Reverse traceroute can finish early");
    test.start();
    QVERIFY(finished.wait(ReverseTraceroute::FinishTimeout - 3000));

    const QJsonObject data = finished.first().at(1).toJsonObject();
    QCOMPARE(data.value(QStringLiteral("target")).toString(), lab.publicAddress().toString());
    QStringList found;
    for (const QJsonValue &node : data.value(QStringLiteral("nodes")).toArray())
        found << node.toObject().value(QStringLiteral("node_address")).toString();
    QCOMPARE(found, path);
    QCOMPARE(data.value(QStringLiteral("nodes_count")).toInt(), path.size());
}

QTEST_GUILESS_MAIN(TestReverseTracerouteLab)
#include "tst_reversetraceroutelab.moc"
