#include "labnetwork.h"
#include "nettests/icmp/echoworker.h"
#include "nettests/icmp/icmpservices.h"
#include "nettests/icmpping/winapiservice.h"
#include "nettests/traceroute/winapiservice.h"

#include <QtTest>

namespace {

int threadCount()
{
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly))
        return -1;
    for (const QByteArray &line : status.readAll().split('\n'))
        if (line.startsWith("Threads:"))
            return line.mid(8).trimmed().toInt();
    return -1;
}

// Routed into a black hole by the router: nothing ever answers.
const QHostAddress silent(QStringLiteral("198.18.9.9"));
// Refused by the router: it answers requests with an ICMP error (as many as
// its rate limit lets through), which is not the destination's reply.
const QHostAddress unreachable(QStringLiteral("198.18.8.8"));
} // namespace

// The ICMP ping service in the lab: tests to the server, to an address that
// drops everything and to one the router reports unreachable run at the same
// time through one service, each reporting its own probes only.
class TestICMPPing : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanupTestCase();
    void concurrentTestsReportTheirOwnProbes();
    void silentHostNeedsNoThreadPerEcho();
    void factoryCreatesBothServices();

private:
    std::unique_ptr<LabNetwork> lab;
};

void TestICMPPing::initTestCase()
{
    if (!LabNetwork::available())
        QSKIP("the namespace lab needs root");
    lab = std::make_unique<LabNetwork>(QStringLiteral("qicmpp"));
    QVERIFY(lab->up());
    QVERIFY(lab->run(QStringLiteral("r1"),
                     {QStringLiteral("ip"), QStringLiteral("route"), QStringLiteral("add"),
                      QStringLiteral("blackhole"), silent.toString()}));
    QVERIFY(lab->run(QStringLiteral("r1"),
                     {QStringLiteral("nft"),
                      QStringLiteral("add table ip refuse; add chain ip refuse forward { type "
                                     "filter hook forward priority 0; }; add rule ip refuse "
                                     "forward ip daddr ") +
                          unreachable.toString() +
                          QStringLiteral(" reject with icmp type host-unreachable")}));
    QVERIFY(lab->enter(QStringLiteral("probe")));
}

void TestICMPPing::cleanupTestCase()
{
    QTRY_COMPARE(ICMP::EchoWorker::activeCount(), 0);
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    lab.reset();
}

void TestICMPPing::concurrentTestsReportTheirOwnProbes()
{
    // The engine's count of 150 requests, sent faster and waited for less.
    ICMPPing::WinAPIService service(Platform::IcmpEcho::open(), {150, 5, 500, 128});
    QSignalSpy finished(&service, &ICMPPing::IService::pingFinished);
    const QUuid answeredCode = QUuid::createUuid();
    const QUuid silentCode = QUuid::createUuid();
    const QUuid unreachableCode = QUuid::createUuid();
    const QMap<QUuid, uint16_t> identifiers{
        {answeredCode, 7}, {silentCode, 8}, {unreachableCode, 9}};
    QVERIFY(service.ping(answeredCode, LabNetwork::serverAddress(), 7));
    QVERIFY(service.ping(silentCode, silent, 8));
    QVERIFY(service.ping(unreachableCode, unreachable, 9));
    QCOMPARE(service.pendingCount(), 3);

    QTRY_COMPARE_WITH_TIMEOUT(finished.count(), 3, 20000);
    QCOMPARE(service.pendingCount(), 0);
    QMap<QUuid, QJsonObject> results;
    for (const QList<QVariant> &signal : qAsConst(finished)) {
        const QUuid code = signal.at(0).toUuid();
        QCOMPARE(signal.at(1).value<uint16_t>(), identifiers.value(code));
        results.insert(code, signal.at(2).toJsonObject());
    }

    const QJsonObject answered = results.value(answeredCode);
    QCOMPARE(answered.value("destination").toString(), LabNetwork::serverAddress().toString());
    QCOMPARE(answered.value("transmitted_count").toInt(), 150);
    // Lab replies take well under a millisecond, and all of them count.
    QCOMPARE(answered.value("received_count").toInt(), 150);
    QCOMPARE(answered.value("loss_ratio").toDouble(), 0.0);
    QVERIFY(answered.value("rtt_min").toInt() <= answered.value("rtt_max").toInt());
    QVERIFY(answered.value("rtt_avg").toDouble() <= answered.value("rtt_max").toDouble());

    const QJsonObject lost = results.value(silentCode);
    QCOMPARE(lost.value("destination").toString(), silent.toString());
    QCOMPARE(lost.value("transmitted_count").toInt(), 150);
    QCOMPARE(lost.value("received_count").toInt(), 0);
    QCOMPARE(lost.value("loss_ratio").toDouble(), 1.0);
    for (const char *key : {"rtt_min", "rtt_avg", "rtt_max", "rtt_stddev"})
        QCOMPARE(lost.value(QLatin1String(key)).toDouble(), 0.0);
    const QJsonObject refused = results.value(unreachableCode);
    QCOMPARE(refused.value("transmitted_count").toInt(), 150);
    QCOMPARE(refused.value("received_count").toInt(), 0);
    QCOMPARE(refused.value("loss_ratio").toDouble(), 1.0);
    QCOMPARE(lost.keys(), (QStringList{"destination", "loss_ratio", "received_count", "rtt_avg",
                                       "rtt_max", "rtt_min", "rtt_stddev", "transmitted_count"}));
}

void TestICMPPing::silentHostNeedsNoThreadPerEcho()
{
    // The engine's 150 requests and its 50 outstanding at once, faster: with
    // a thread per echo this held about a hundred threads, beyond the
    // service's task limit.
    ICMPPing::WinAPIService service(Platform::IcmpEcho::open(), {150, 5, 500, 128});
    QSignalSpy finished(&service, &ICMPPing::IService::pingFinished);
    const int before = threadCount();
    QVERIFY(before > 0);
    int peak = before;
    QTimer sampler;
    connect(&sampler, &QTimer::timeout, [&peak] { peak = qMax(peak, threadCount()); });
    sampler.start(2);
    QVERIFY(service.ping(QUuid::createUuid(), silent, 11));
    QVERIFY(finished.wait(20000));
    sampler.stop();
    QVERIFY2(
        peak - before <= 2,
        qPrintable(QStringLiteral("%1 threads during the ping, %2 before").arg(peak).arg(before)));
    const QJsonObject lost = finished.first().at(2).toJsonObject();
    QCOMPARE(lost.value("transmitted_count").toInt(), 150);
    QCOMPARE(lost.value("received_count").toInt(), 0);
    QCOMPARE(lost.value("loss_ratio").toDouble(), 1.0);
}

void TestICMPPing::factoryCreatesBothServices()
{
    QObject owner;
    const auto services = createICMPServices(&owner);
    QVERIFY(qobject_cast<Traceroute::WinAPIService *>(services.first));
    QVERIFY(qobject_cast<ICMPPing::WinAPIService *>(services.second));
    QCOMPARE(services.first->parent(), &owner);
    QCOMPARE(services.second->parent(), &owner);
    QCOMPARE(services.first->pendingCount(), 0);
    QCOMPARE(services.second->pendingCount(), 0);
}

QTEST_GUILESS_MAIN(TestICMPPing)
#include "tst_icmpping.moc"
