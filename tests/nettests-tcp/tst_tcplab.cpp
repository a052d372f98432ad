#include "labnetwork.h"
#include "nettests/tcp/tcp.h"

#include <QSignalSpy>
#include <QtTest>

// A destination that drops the connection attempt silently: the test gives
// up after its five seconds, with "ERROR".
class TestTCPLab : public QObject
{
    Q_OBJECT

private slots:
    void silentlyDroppingDestination();
};

void TestTCPLab::silentlyDroppingDestination()
{
    if (!LabNetwork::available())
        QSKIP("the namespace lab needs root");
    LabNetwork lab(QStringLiteral("qengt"));
    QVERIFY(lab.up());
    QVERIFY(lab.run(QStringLiteral("server"),
                    {"nft",
                     "add table inet qeng; add chain inet qeng in { type filter hook input "
                     "priority 0; policy accept; }; add rule inet qeng in tcp dport 7070 drop"}));
    QVERIFY(lab.enter(QStringLiteral("probe")));

    QHostInfo destination;
    destination.setHostName(LabNetwork::serverAddress().toString());
    destination.setAddresses({LabNetwork::serverAddress()});
    TCP test(QUuid::createUuid(), destination, 7070);
    QSignalSpy finished(&test, &TCP::tcpFinished);
    // The timeout, not a socket error, ends it.
    QTest::ignoreMessage(QtDebugMsg, "Error: Timeout reached");
    QVERIFY(test.start());
    QVERIFY(finished.wait(TCP::connectTimeoutMs + 5000));
    QCOMPARE(finished.constFirst().at(1).toJsonObject().value("status").toString(),
             QStringLiteral("ERROR"));

    // Aborted: no half-open attempt lingers in the probe's socket table.
    QByteArray sockets;
    QVERIFY(lab.run(QStringLiteral("probe"), {"ss", "-tnH", "state", "syn-sent"}, &sockets));
    QVERIFY2(!sockets.contains("198.18.2.2:7070"), sockets.constData());
}

QTEST_GUILESS_MAIN(TestTCPLab)
#include "tst_tcplab.moc"
