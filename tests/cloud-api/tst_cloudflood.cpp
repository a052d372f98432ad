#include "../engine/enginefixture.h"
#include "engine/testcatalogue.h"

#include <QElapsedTimer>
#include <QFileInfo>
#include <QJsonArray>
#include <QNetworkAccessManager>
#include <QSignalSpy>
#include <QTcpServer>
#include <QtTest>

#include <cstdio>

// A cloud that lists ten thousand orders in one reply, each of which fails
// to start, while one long test holds the probe; then an ordinary order. The
// probe must take them in bounded parts, keep its queue and settings file
// small, go on polling and still run and report the ordinary test.
class TestCloudFlood : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void floodBehindALongTest();

private:
    QTemporaryDir certificateDirectory;
    std::unique_ptr<TestCertificates> certificates;
};

namespace {

constexpr int flood = 10000;

} // namespace

void TestCloudFlood::initTestCase()
{
    certificates = std::make_unique<TestCertificates>(certificateDirectory.path());
    QVERIFY2(certificates->generate(), qPrintable(certificates->errorString()));
}

void TestCloudFlood::floodBehindALongTest()
{
    QTcpServer ordinaryPeer;
    QVERIFY(ordinaryPeer.listen(QHostAddress::LocalHost));
    EngineFixture fixture(*certificates);
    QVERIFY(fixture.waitUntilAwake());
    Zelk &engine = *fixture.engine;

    // The long test: a bandwidth test that runs until this test ends it.
    QList<QUuid> longTests;
    engine.replaceTestHandler(TestType::Bandwidth, [&longTests](const CommandRequest &request) {
        longTests.append(request.getRunCode());
        return true;
    });
    QSet<QString> answered;
    QMap<QString, int> states;
    connect(&fixture.cloud, &CloudSimulator::acknowledgementReceived, this,
            [&](const QString &id, const QString &state) {
                answered.insert(id);
                ++states[state];
            });
    QSignalSpy lookups(&engine, &Zelk::hostLookupFinished);
    auto floodAnswered = [&answered] { return int(answered.size()) - 1; };
    fixture.cloud.setRelistAcknowledged(false);
    // The channel stays on, but its own timer must not poll between the
    // polls this test makes.
    engine.setControlChannelCheckInterval(3600);

    fixture.cloud.setCommandRequests(
        {CloudSimulator::immediateItem("long", TestType::Bandwidth, "127.0.0.1")});
    engine.checkControlChannelForNewRequests();
    QTRY_COMPARE(longTests.size(), 1);
    QTRY_VERIFY(answered.contains("long"));

    // Port word 0 makes every UDP ping fail to start, in its handler.
    QJsonArray items;
    for (int n = 0; n < flood; ++n)
        items.append(CloudSimulator::immediateItem(QStringLiteral("f%1").arg(n), TestType::UDPPing,
                                                   "127.0.0.1 0"));
    fixture.cloud.setCommandRequests(items);

    // Three polls of the flood: the first fills the queue behind the long
    // test, the second finds it full, then the long test ends, what waited
    // fails to start one after the other, and the third poll's orders fail
    // at once. Each poll takes its share in the order of the reply.
    QElapsedTimer elapsed;
    elapsed.start();
    int mostWaiting = 0;
    constexpr int polls = 3;
    for (int poll = 0; poll < polls; ++poll) {
        const int lookupsBefore = lookups.count();
        QTest::ignoreMessage(
            QtWarningMsg,
            QRegularExpression(QStringLiteral(" %1 command requests left")
                                   .arg(flood - (poll + 1) * Zelk::maxNewRequestsPerPoll)));
        engine.checkControlChannelForNewRequests();
        // A full queue refuses an order before its lookup: lookups wait too.
        const int lookedUp = poll == 1 ? 0 : Zelk::maxNewRequestsPerPoll;
        QTRY_COMPARE_WITH_TIMEOUT(lookups.count(), lookupsBefore + lookedUp, 120000);
        QTRY_COMPARE_WITH_TIMEOUT(floodAnswered(), (poll + 1) * Zelk::maxNewRequestsPerPoll,
                                  120000);
        mostWaiting = qMax(mostWaiting, engine.waitingTestCount());
        QCOMPARE(engine.waitingTestCount(), Zelk::maxWaitingTests * (poll < 2 ? 1 : 0));
        if (poll == 1) {
            engine.handleTestFinished(longTests.constFirst(), ResultName::Bandwidth, {}, false);
            QTRY_COMPARE(engine.waitingTestCount(), 0);
        }
    }
    QTRY_COMPARE(states.value("ERROR"), polls * Zelk::maxNewRequestsPerPoll);
    for (int n = 0; n < polls * Zelk::maxNewRequestsPerPoll; ++n)
        QVERIFY(answered.contains(QStringLiteral("f%1").arg(n)));
    QCOMPARE(engine.runningTestsCost(), 0);
    const qint64 floodMs = elapsed.elapsed();
    // Besides the long test's own: the flood's orders accepted to wait.
    const int acceptedToWait = states.value("ACKNOWLEDGED") - 1;
    const int floodTaken = floodAnswered();
    QCOMPARE(acceptedToWait, Zelk::maxWaitingTests);

    // Then an ordinary order: it runs and its result is posted.
    fixture.cloud.setCommandRequests({CloudSimulator::immediateItem(
        "ordinary", TestType::TCP, QStringLiteral("127.0.0.1 %1").arg(ordinaryPeer.serverPort()))});
    engine.checkControlChannelForNewRequests();
    QTRY_COMPARE(fixture.cloud.results().size(), 1);
    QCOMPARE(fixture.cloud.results().constFirst().resultName, QStringLiteral("tcp"));
    QVERIFY(answered.contains("ordinary"));
    QVERIFY(engine.controlChannelCheckTimer()->isActive());
    QVERIFY(!engine.isHibernating());

    fixture.settings.sync();
    const qint64 settingsBytes = QFileInfo(fixture.settings.fileName()).size();
    QVERIFY2(settingsBytes < 100 * 1024, qPrintable(QString::number(settingsBytes)));
    // Printed past the test log, which stops at two thousand engine lines.
    std::printf(
        "flood: %d items listed, %d taken over %d polls (%d ERROR, %d first accepted to wait) "
        "in %lld ms; at most %d waiting; settings file %lld bytes\n",
        flood, floodTaken, polls, states.value("ERROR"), acceptedToWait, floodMs, mostWaiting,
        settingsBytes);
    std::fflush(stdout);
}

int main(int argc, char *argv[])
{
    // Ten thousand orders make a slow body in a sanitized debug build.
    qputenv("QTEST_FUNCTION_TIMEOUT", "900000");
    QCoreApplication app(argc, argv);
    TestCloudFlood test;
    return QTest::qExec(&test, argc, argv);
}
#include "tst_cloudflood.moc"
