#include "labnetwork.h"
#include "nettests/sipalg/sipalg.h"
#include "sip/siptestserver.h"

#include <QSignalSpy>
#include <QtTest>

// A real SIP ALG: the Linux router of the lab masquerades the probe and, when
// asked to, runs the kernel's SIP helper, which puts the public address into
// the INVITE's Via and SDP lines and the private one back into the 200 OK.
class TestSipAlgLab : public QObject
{
    Q_OBJECT

private slots:
    void throughLinuxRouter_data();
    void throughLinuxRouter();
};

void TestSipAlgLab::throughLinuxRouter_data()
{
    QTest::addColumn<bool>("sipHelper");
    QTest::newRow("NAT alone leaves SIP untouched") << false;
    QTest::newRow("NAT with the kernel's SIP helper rewrites the INVITE") << true;
}

void TestSipAlgLab::throughLinuxRouter()
{
    QFETCH(bool, sipHelper);
    if (!LabNetwork::available())
        QSKIP("the namespace lab needs root");
    LabNetwork lab(QStringLiteral("qsip"));
    QVERIFY(lab.up());
    if (sipHelper) {
        const QString table = QStringLiteral("qsipalg");
        QVERIFY(lab.run("r1", {"nft", "add", "table", "ip", table}));
        if (!lab.run("r1", {"nft", "add", "ct", "helper", "ip", table, "sip",
                            "{ type \"sip\" protocol udp; }"}))
            QSKIP("this kernel has no SIP connection-tracking helper");
        QVERIFY(lab.run("r1", {"nft", "add", "chain", "ip", table, "pre",
                               "{ type filter hook prerouting priority filter; policy accept; }"}));
        QVERIFY(lab.run("r1", {"nft", "add", "rule", "ip", table, "pre", "udp", "dport", "5060",
                               "ct", "helper", "set", "\"sip\""}));
    }

    QVERIFY(lab.enter(QStringLiteral("server")));
    SipTestServer server;
    QVERIFY(server.listen(LabNetwork::serverAddress(), 5060));
    QVERIFY(lab.enter(QStringLiteral("probe")));
    SipAlg test(QUuid::createUuid(), LabNetwork::serverAddress(), QUuid::createUuid(),
                QStringLiteral("voice.example"));
    QSignalSpy finished(&test, &SipAlg::sipAlgTestFinished);
    test.start();
    QVERIFY(finished.wait(SipAlg::finishTimeoutMs + 3000));

    const QJsonObject data = finished.at(0).at(2).toJsonObject();
    const QString received = data.value("received_invite").toString();
    QVERIFY2(!received.isEmpty(), "the server's report of the INVITE did not come back");
    QCOMPARE(data.value("invite_altered").toBool(), sipHelper);
    // On the way back the helper puts the private address into the 200 OK.
    QCOMPARE(data.value("ok_altered").toBool(), sipHelper);
    if (sipHelper) {
        const QString publicSide = lab.publicAddress().toString();
        QVERIFY2(received.contains("Via: SIP/2.0/UDP " + publicSide), qPrintable(received));
    }
}

QTEST_GUILESS_MAIN(TestSipAlgLab)
#include "tst_sipalg_lab.moc"
