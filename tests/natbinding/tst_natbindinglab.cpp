#include "labnetwork.h"
#include "nettests/natbinding/natbindingstress.h"
#include "nettests/natbinding/natbindingtimeout.h"

#include <QSignalSpy>
#include <QtTest>

#include <memory>

// Both NAT binding tests through a real Linux NAT: the probe host sits
// behind a masquerading router, the standalone test server runs on the
// server host. The router's conntrack UDP timeout is what the timeout test
// must find; a connection-count rule on the router is what the stress test
// must find.
class TestNatBindingLab : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void timeoutFollowsConntrack();
    void stressMeetsMappingLimit();
};

namespace {
const QString programPath = QStringLiteral(QOVA_BINARY_DIR "/bin/qova-test-server");

// The test server on the server host, NAT binding only; true once it listens.
bool startServer(LabNetwork &lab)
{
    QProcess *server = lab.start(QStringLiteral("server"), programPath,
                                 {QStringLiteral("--bind"), LabNetwork::serverAddress().toString(),
                                  QStringLiteral("--udp-echo-port"), QStringLiteral("0")});
    QByteArray output;
    for (int wait = 0; wait < 100 && !output.contains("nat binding listening"); ++wait) {
        server->waitForReadyRead(100);
        output += server->readAllStandardOutput();
    }
    return output.contains("nat binding listening");
}

// A flow that has seen replies lives by the stream timeout, a new one by the
// plain one; the test's mapping is both in turn.
bool setConntrackUdpTimeout(LabNetwork &lab, int seconds)
{
    const QString value = QString::number(seconds);
    return lab.run(QStringLiteral("r1"),
                   {QStringLiteral("sysctl"), QStringLiteral("-qw"),
                    QStringLiteral("net.netfilter.nf_conntrack_udp_timeout=") + value}) &&
           lab.run(QStringLiteral("r1"),
                   {QStringLiteral("sysctl"), QStringLiteral("-qw"),
                    QStringLiteral("net.netfilter.nf_conntrack_udp_timeout_stream=") + value});
}

struct TimeoutRun
{
    const char *prefix;
    int conntrackTimeout;
    int maxInterval;
    int expected;
    std::unique_ptr<LabNetwork> lab;
    std::unique_ptr<NatBindingTimeout> test;
    std::unique_ptr<QSignalSpy> finished;
};
} // namespace

void TestNatBindingLab::initTestCase()
{
    if (!LabNetwork::available())
        QSKIP("the namespace lab needs root");
    qRegisterMetaType<uint16_t>("uint16_t");
}

void TestNatBindingLab::timeoutFollowsConntrack()
{
    // Each search waits out real idle times, so the three labs run at once.
    // An answer to the first copy of a burst may still pass a mapping that the
    // third copy, 40 ms later, refreshed: the result is T or T + 1.
    TimeoutRun runs[] = {
        {"qnat3", 3, 8, 3, {}, {}, {}},
        {"qnat5", 5, 8, 5, {}, {}, {}},
        {"qnat40", 40, 32, 32, {}, {}, {}},
    };
    for (TimeoutRun &run : runs)
        run.lab = std::make_unique<LabNetwork>(QString::fromLatin1(run.prefix));
    for (TimeoutRun &run : runs) {
        QVERIFY(run.lab->up());
        QVERIFY(setConntrackUdpTimeout(*run.lab, run.conntrackTimeout));
        QVERIFY(startServer(*run.lab));
        QVERIFY(run.lab->enter(QStringLiteral("probe")));
        run.test = std::make_unique<NatBindingTimeout>(
            QUuid::createUuid(), LabNetwork::serverAddress(), 77, run.maxInterval);
        run.finished = std::make_unique<QSignalSpy>(
            run.test.get(), &NatBindingTimeout::natBindingTimeoutTestFinished);
        // The socket opens here, inside this lab's probe host.
        run.test->start();
    }
    for (TimeoutRun &run : runs) {
        QVERIFY(run.finished->wait(150000) || !run.finished->isEmpty());
        const int result =
            run.finished->at(0).at(2).toJsonObject().value("nat_binding_timeout").toInt(-100);
        qInfo("conntrack UDP timeout %d s, maximum %d s: nat_binding_timeout %d",
              run.conntrackTimeout, run.maxInterval, result);
        if (run.expected == run.maxInterval)
            QCOMPARE(result, run.expected);
        else
            QVERIFY2(result == run.expected || result == run.expected + 1,
                     qPrintable(QString::number(result)));
    }
}

void TestNatBindingLab::stressMeetsMappingLimit()
{
    constexpr int limit = 60;
    LabNetwork lab(QStringLiteral("qnats"));
    QVERIFY(lab.up());
    // The router lets the probe hold at most `limit` UDP flows at once.
    const QString r1 = QStringLiteral("r1");
    QVERIFY(lab.run(r1, QStringLiteral("nft add table ip qlimit").split(' ')));
    QVERIFY(lab.run(r1, {"nft", "add", "chain", "ip", "qlimit", "forward",
                         "{ type filter hook forward priority filter; policy accept; }"}));
    QVERIFY(lab.run(r1, QStringLiteral("nft add rule ip qlimit forward iifname lan meta l4proto "
                                       "udp ct state new ct count over %1 drop")
                            .arg(limit)
                            .split(' ')));
    QVERIFY(startServer(lab));
    QVERIFY(lab.enter(QStringLiteral("probe")));

    // A second run would find the first one's mappings still counted until
    // they time out, so the router forgets them in between.
    for (int run = 0; run < 2; ++run) {
        if (run > 0)
            QVERIFY(lab.run(r1, {"conntrack", "-F"}));
        NatBindingStress test(QUuid::createUuid(), LabNetwork::serverAddress(), 7, 100);
        QSignalSpy finished(&test, &NatBindingStress::natBindingStressTestFinished);
        test.start();
        QVERIFY(finished.wait(60000));
        const QJsonObject data = finished.at(0).at(2).toJsonObject();
        const int confirmed = data.value("nat_bindings_confirmed").toInt(-1);
        qInfo("run %d: at most %d mappings: nat_bindings_confirmed %d of %d", run + 1, limit,
              confirmed, data.value("nat_bindings_tested").toInt());
        QVERIFY2(qAbs(confirmed - limit) <= 2, qPrintable(QString::number(confirmed)));
    }
}

QTEST_GUILESS_MAIN(TestNatBindingLab)
#include "tst_natbindinglab.moc"
