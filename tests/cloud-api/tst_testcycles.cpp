/*
 * Runs the engine's periodic cycle, its in-depth cycle and the repetitions of scheduled commands,
 * and checks which tests start, in what order and with which note. The tests share one set of
 * certificates, made once in initTestCase, but each builds an engine fixture of its own. A
 * StartRecorder stands where tests would run: it either refuses a start, so nothing stays running,
 * or keeps it running to provoke a clash. Starts come only after an asynchronous host lookup, so
 * they are waited for with QTRY macros, while timers and signals are checked directly after the
 * call. Where order matters, the lookup cache is warmed first.
 */
#include "../engine/enginefixture.h"
#include "engine/scheduledtest.h"
#include "startrecorder.h"

#include <QSignalSpy>
#include <QtTest>

// The engine's own cycles and the repetitions of scheduled commands, driven
// through their slots and the scheduled tests' signals instead of the clock.
class TestTestCycles : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void periodicCycle_data();
    void periodicCycle();
    void periodicSwitch();
    void inDepthCycle_data();
    void inDepthCycle();
    void natTestsPickTheDestinationOfTheMillisecond();
    void scheduledCommand_data();
    void scheduledCommand();
    void scheduledCommandOnlyOnce();
    void scheduledCommandWhileHibernating();

private:
    // Declared before the certificates so that it is destroyed after them: members go in reverse
    // order, and the directory is deleted with this object.
    QTemporaryDir certificateDirectory;
    std::unique_ptr<TestCertificates> certificates;
};

namespace {

using Destinations = QVector<Zelk::TestDestination>;
// Name first, address second. With a single destination the NAT tests have only one address to
// pick, which makes the whole in-depth cycle predictable.
const Destinations loopback{{"loopback", "127.0.0.1"}};

// Stored as the test_note setting before a cycle runs; the recorder must then see this exact text
// with each start.
const QString note = QStringLiteral("rack 7, after the firewall change");

// Builds the expected notes, one per expected start; a count of 0 gives an empty list.
QStringList repeated(const QString &text, int count)
{
    QStringList list;
    for (int i = 0; i < count; ++i)
        list << text;
    return list;
}

// Requests reach the queue in the order their host lookups answer. With every
// address already in the resolver cache, each lookup answers from the event
// loop at once, so the starts come in the order the cycle enqueued them.
bool warmLookupCache(const Destinations &destinations)
{
    // Counts the lookups still open. The callbacks change it by reference from the event loop, so
    // the function has to wait here for them. An empty list leaves it at 0 and the wait succeeds
    // at once.
    int pending = destinations.size();
    for (const Zelk::TestDestination &destination : destinations)
        QHostInfo::lookupHost(destination.second, [&pending](const QHostInfo &) { --pending; });
    return QTest::qWaitFor([&pending] { return pending == 0; }, 10000);
}

Destinations loopbacks(int count)
{
    Destinations destinations;
    for (int i = 1; i <= count; ++i)
        destinations.append({QStringLiteral("d%1").arg(i), QStringLiteral("127.0.0.%1").arg(i)});
    return destinations;
}

// The time of each "Already enqueued or not time yet." line.
QList<qint64> *skipTimes = nullptr;
// The handler that was active before recordSkipTime was installed. It has to be set while
// recordSkipTime is in place, since that function calls it for each message.
QtMessageHandler previousHandler = nullptr;
// Takes the time when the message is logged, which is as close to the engine's own decision as a
// test can get from outside. Messages are passed on whether or not they match, so normal test
// output and expected-message checks keep working.
void recordSkipTime(QtMsgType type, const QMessageLogContext &context, const QString &message)
{
    if (skipTimes && message.contains(QLatin1String("Already enqueued or not time yet.")))
        skipTimes->append(QDateTime::currentMSecsSinceEpoch());
    previousHandler(type, context, message);
}

} // namespace

// Qt Test runs this once before the other slots and runs none of them if it fails, so the fixtures
// can dereference the certificates without a check.
void TestTestCycles::initTestCase()
{
    certificates = std::make_unique<TestCertificates>(certificateDirectory.path());
    QVERIFY2(certificates->generate(), qPrintable(certificates->errorString()));
}

void TestTestCycles::periodicCycle_data()
{
    QTest::addColumn<Destinations>("destinations");
    // Compared as an ordered list. Two destinations give the 2 local tests plus 2 for each
    // destination, 6 starts in all.
    QTest::addColumn<QStringList>("starts");

    QTest::newRow("without destinations only the local tests")
        << Destinations{} << QStringList{TestType::NetInfo, TestType::DNS};
    QTest::newRow("a traceroute and a UDP ping per destination, in list order")
        << loopbacks(2)
        << QStringList{TestType::NetInfo,
                       TestType::DNS,
                       TestType::Traceroute + " 127.0.0.1",
                       TestType::UDPPing + " 127.0.0.1 5061",
                       TestType::Traceroute + " 127.0.0.2",
                       TestType::UDPPing + " 127.0.0.2 5061"};
}

void TestTestCycles::periodicCycle()
{
    QFETCH(Destinations, destinations);
    QFETCH(QStringList, starts);

    EngineFixture fixture(*certificates);
    QVERIFY(fixture.waitUntilAwake());
    Zelk &engine = *fixture.engine;
    // Refusing each start keeps the queue moving: no test occupies the engine, so the whole cycle
    // passes through the recorder.
    StartRecorder recorder(engine, StartRecorder::FailToStart);
    engine.setTestDestinations(destinations);
    fixture.settings.setValue("test_note", note);
    QVERIFY(warmLookupCache(destinations));
    QSignalSpy scheduled(&engine, &Zelk::periodicTestingScheduled);

    engine.runPeriodicTests();
    // The next cycle is announced within the call itself, before the event loop has delivered a
    // single lookup, so no waiting is needed here.
    QCOMPARE(scheduled.size(), 1);
    QTRY_COMPARE(recorder.starts, starts);
    QCOMPARE(recorder.notes, repeated(note, starts.size()));
}

void TestTestCycles::periodicSwitch()
{
    EngineFixture fixture(*certificates);
    Zelk &engine = *fixture.engine;
    const QTimer *timer = engine.periodicTestingTimer();
    // 20 minutes in milliseconds, the interval before it is set. The setter below takes seconds:
    // 600 becomes 600000.
    QCOMPARE(timer->interval(), 1200000);
    QVERIFY(!timer->isActive());

    QSignalSpy enabled(&engine, &Zelk::periodicTestingEnabledChanged);
    QSignalSpy scheduled(&engine, &Zelk::periodicTestingScheduled);
    engine.setPeriodicTestingInterval(600);
    // Changing the interval announces a new time even though the timer is stopped, and must not
    // start it.
    QCOMPARE(scheduled.size(), 1);
    QVERIFY(!timer->isActive());
    // secsTo drops the fraction, so the few milliseconds since the announcement usually turn 600
    // into 599.
    const qint64 ahead = QDateTime::currentDateTime().secsTo(scheduled.last().at(0).toDateTime());
    QVERIFY2(ahead >= 599 && ahead <= 600, qPrintable(QString::number(ahead)));

    engine.enablePeriodicTesting(true);
    QVERIFY(timer->isActive());
    QCOMPARE(timer->interval(), 600000);
    engine.enablePeriodicTesting(false);
    QVERIFY(!timer->isActive());
    QCOMPARE(enabled.size(), 2);
    QCOMPARE(enabled.at(0).at(0).toBool(), true);
    QCOMPARE(enabled.at(1).at(0).toBool(), false);
    // Enabling added the second announcement; disabling adds none, as no further cycle is due.
    QCOMPARE(scheduled.size(), 2);
}

void TestTestCycles::inDepthCycle_data()
{
    QTest::addColumn<Destinations>("destinations");
    QTest::addColumn<QStringList>("succeeded");
    QTest::addColumn<int>("daysAgo");
    QTest::addColumn<QStringList>("starts");

    // The in-depth cycle starts DNS before NetInfo, the reverse of the periodic cycle.
    const QStringList local{TestType::DNS, TestType::NetInfo};
    const QString ip = QStringLiteral("127.0.0.1");
    const QStringList perDestination{
        TestType::Traceroute + " " + ip,       TestType::UDPPing + " " + ip + " 5061",
        TestType::UDPPing + " " + ip + " 69",  TestType::ICMPPing + " " + ip,
        TestType::SipAlg + " " + ip,           TestType::TCP + " " + ip + " 80",
        TestType::TCP + " " + ip + " 443",     TestType::TCP + " " + ip + " 1443",
        TestType::NatBindingStress + " " + ip, TestType::NatBindingTimeout + " " + ip,
        TestType::UDPStream + " " + ip + " 5", TestType::Bandwidth + " " + ip};

    QTest::newRow("without destinations only the local tests, no NAT tests")
        << Destinations{} << QStringList{} << 0 << local;
    QTest::newRow("every test against a destination never tested")
        << loopback << QStringList{} << 0 << local + perDestination;
    // Of the 14 starts of a full cycle, 12 remain once the two recent successes are removed. The
    // rows use 29 and 31 days to stay clear of the exact limit.
    QStringList recent = local + perDestination;
    recent.removeAll(TestType::TCP + " " + ip + " 80");
    recent.removeAll(TestType::Traceroute + " " + ip);
    QTest::newRow("successes of the last 30 days are skipped")
        << loopback
        << QStringList{TestType::TCP + " " + ip + " 80", TestType::Traceroute + " " + ip} << 29
        << recent;
    QTest::newRow("successes older than 30 days are tried again")
        << loopback
        << QStringList{TestType::TCP + " " + ip + " 80", TestType::Traceroute + " " + ip} << 31
        << local + perDestination;
}

void TestTestCycles::inDepthCycle()
{
    QFETCH(Destinations, destinations);
    QFETCH(QStringList, succeeded);
    QFETCH(int, daysAgo);
    QFETCH(QStringList, starts);

    EngineFixture fixture(*certificates);
    QVERIFY(fixture.waitUntilAwake());
    Zelk &engine = *fixture.engine;
    StartRecorder recorder(engine, StartRecorder::FailToStart);
    engine.setTestDestinations(destinations);
    // The key is the test type and its arguments exactly as a start is written, so a success on
    // port 80 does not hold back the same test on port 443.
    for (const QString &key : succeeded)
        fixture.settings.setValue("internal_use/last_success/" + key,
                                  QDateTime::currentDateTime().addDays(-daysAgo));
    fixture.settings.setValue("test_note", note);
    QVERIFY(warmLookupCache(destinations));

    engine.tryInDepthTests();
    QTRY_COMPARE(recorder.starts, starts);
    QCOMPARE(recorder.notes, repeated(note, starts.size()));

    const QTimer *next = engine.inDepthCheckTimer();
    // A cycle arms the timer for the next one itself. Being single shot, it does not repeat on its
    // own; the wait lies between 30 minutes and 2 hours.
    QVERIFY(next->isActive());
    QVERIFY(next->isSingleShot());
    QVERIFY2(next->interval() >= 1800000 && next->interval() <= 7200000,
             qPrintable(QString::number(next->interval())));
}

// The engine picks the NAT destination from the clock, which a test cannot set. It is therefore
// pinned from outside: if the log lines just before and just after the picks carry the same
// millisecond, the picks were made in that millisecond too.
void TestTestCycles::natTestsPickTheDestinationOfTheMillisecond()
{
    EngineFixture fixture(*certificates);
    QVERIFY(fixture.waitUntilAwake());
    Zelk &engine = *fixture.engine;
    StartRecorder recorder(engine, StartRecorder::FailToStart);
    const Destinations destinations = loopbacks(5);
    engine.setTestDestinations(destinations);
    // The last test before the two picks and the first after them are
    // skipped as recent successes; their log lines bracket the picks in time.
    const QDateTime now = QDateTime::currentDateTime();
    // The list is walked once per group of tests, so the last entry of the first group is port
    // 1443 on the fifth address, and the first entry after the NAT tests is the UDP stream to the
    // first address.
    fixture.settings.setValue("internal_use/last_success/" + TestType::TCP + " 127.0.0.5 1443",
                              now);
    fixture.settings.setValue("internal_use/last_success/" + TestType::UDPStream + " 127.0.0.1 5",
                              now);
    // 2 local tests, 8 for each of 5 destinations less the skipped one, 2 NAT tests, then 2 for
    // each destination less the other skipped one: 2 + 39 + 2 + 9 = 52. Adding a test to the cycle
    // changes this sum.
    const int perCycle = 2 + 5 * 8 - 1 + 2 + 5 * 2 - 1;

    QList<qint64> times;
    skipTimes = &times;
    previousHandler = qInstallMessageHandler(recordSkipTime);
    int checked = 0;
    // Only a cycle whose picks fell within one millisecond pins the index.
    for (int attempt = 0; attempt < 40 && checked < 3; ++attempt) {
        QVERIFY(warmLookupCache(destinations));
        // Both lists are emptied before each cycle, so the counts below belong to this cycle
        // alone.
        times.clear();
        recorder.starts.clear();
        engine.tryInDepthTests();
        QTRY_COMPARE(recorder.starts.size(), perCycle);
        // Exactly the two prepared skips. More or fewer would mean that the times no longer
        // bracket the picks.
        QCOMPARE(times.size(), 2);
        if (times.at(0) != times.at(1))
            continue;
        // The index is the epoch time in milliseconds modulo the list size. With 5 destinations, a
        // time ending in 7 gives 7 % 5 = 2, the third entry, 127.0.0.3.
        const QString ip = destinations.at(int(times.at(0) % destinations.size())).second;
        QVERIFY(recorder.starts.contains(TestType::NatBindingStress + " " + ip));
        QVERIFY(recorder.starts.contains(TestType::NatBindingTimeout + " " + ip));
        ++checked;
    }
    // The handler is put back before the local list of times goes out of scope.
    qInstallMessageHandler(previousHandler);
    skipTimes = nullptr;
    // Reported as skipped rather than passed, because no pick was compared.
    if (checked == 0)
        QSKIP("no cycle made both picks within one millisecond");
}

void TestTestCycles::scheduledCommand_data()
{
    QTest::addColumn<int>("period");
    QTest::addColumn<int>("endsInSeconds");
    // The expected timer interval. Periods under 30 s are raised to 30 s, and 30 days is
    // 2592000000 ms, more than the 2147483647 an int holds, so it is capped at INT_MAX.
    QTest::addColumn<int>("intervalMs");
    QTest::addColumn<bool>("keepsRepeating");

    QTest::newRow("period 10 repeats every 30 s") << 10 << 3600 << 30000 << true;
    QTest::newRow("period 45 repeats every 45 s") << 45 << 3600 << 45000 << true;
    QTest::newRow("a period longer than a timer can wait does not wrap round")
        << 30 * 24 * 3600 << 3600 << INT_MAX << true;
    // The window closed a second ago, yet the direct call below still schedules the command; only
    // its next repetition notices the end date.
    QTest::newRow("after its end date it halts") << 45 << -1 << 45000 << false;
}

void TestTestCycles::scheduledCommand()
{
    QFETCH(int, period);
    QFETCH(int, endsInSeconds);
    QFETCH(int, intervalMs);
    QFETCH(bool, keepsRepeating);

    EngineFixture fixture(*certificates);
    QVERIFY(fixture.waitUntilAwake());
    Zelk &engine = *fixture.engine;
    StartRecorder recorder(engine, StartRecorder::FailToStart);

    CommandRequest request(TestType::TCP, QStringLiteral("127.0.0.1 80"), QStringLiteral("note"));
    request.setId(QStringLiteral("s1"));
    request.setRequestType(RequestType::Scheduled);
    request.setPeriod(period);
    request.setTestCode(QUuid::createUuid());
    request.setDateStart(QDateTime::currentDateTimeUtc().addSecs(-60));
    request.setDateEnd(QDateTime::currentDateTimeUtc().addSecs(endsInSeconds));
    QVERIFY(engine.scheduleCommandWithPeriod(request));
    // The request is passed by reference and comes back with the run code given to its first run.
    QVERIFY(!request.getRunCode().isNull());
    QTRY_COMPARE(recorder.starts.size(), 1);
    // The first run is acknowledged as failed (its handler refused it); the
    // repetitions carry no id and are never acknowledged.
    QTRY_COMPARE(fixture.cloud.acknowledgements().size(), 1);

    const QSharedPointer<ScheduledTest> scheduled = engine.getScheduledTests().value("s1");
    QVERIFY(scheduled);
    QVERIFY(scheduled->isActive());
    QCOMPARE(scheduled->interval(), intervalMs);

    // Emitting the signal stands in for the timer running out, which would take at least 30 s.
    emit scheduled->timeToRunTest();
    QTRY_COMPARE(recorder.starts.size(), 2);
    QCOMPARE(recorder.starts.last(), TestType::TCP + " 127.0.0.1 80");
    // Past the end date this repetition still runs, but it stops the timer behind it.
    QCOMPARE(scheduled->isActive(), keepsRepeating);
    // Halting stops the timer only. The connection remains, so a signal emitted by hand starts the
    // test a third time.
    emit scheduled->timeToRunTest();
    QTRY_COMPARE(recorder.starts.size(), 3);
    QCOMPARE(fixture.cloud.acknowledgements().size(), 1);
    QCOMPARE(fixture.cloud.acknowledgements().first().requestId, QStringLiteral("s1"));
}

void TestTestCycles::scheduledCommandOnlyOnce()
{
    EngineFixture fixture(*certificates);
    QVERIFY(fixture.waitUntilAwake());
    Zelk &engine = *fixture.engine;
    // The first run has to stay running here, so that the repetition below meets it.
    StartRecorder recorder(engine, StartRecorder::KeepRunning);

    CommandRequest request(TestType::NatBindingTimeout, QStringLiteral("127.0.0.1"), QString());
    request.setId(QStringLiteral("s1"));
    request.setRequestType(RequestType::Scheduled);
    request.setPeriod(60);
    request.setTestCode(QUuid::createUuid());
    request.setDateEnd(QDateTime::currentDateTimeUtc().addSecs(3600));
    // Copied before the first call, while the run code is still null. That it stays null after the
    // second call shows that no new run was made.
    CommandRequest again = request;
    QVERIFY(engine.scheduleCommandWithPeriod(request));
    QTRY_COMPARE(recorder.starts.size(), 1);
    QTRY_COMPARE(fixture.cloud.acknowledgements().size(), 1);
    QCOMPARE(fixture.cloud.acknowledgements().first().executionState, QStringLiteral("PENDING"));

    // Already scheduled: not scheduled, run or acknowledged again.
    QVERIFY(engine.scheduleCommandWithPeriod(again));
    QVERIFY(again.getRunCode().isNull());

    // A repetition while the previous run still runs is refused by the queue.
    QTest::ignoreMessage(QtDebugMsg, QRegularExpression("already enqueued or already running"));
    // An expected message that does not appear fails the test, so the refusal itself is checked,
    // not just the missing start.
    emit engine.getScheduledTests().value("s1")->timeToRunTest();
    QCOMPARE(recorder.starts.size(), 1);
    QCOMPARE(engine.getScheduledTests().size(), 1);

    // Another command under an id already given: refused without a schedule.
    CommandRequest sameCode = request;
    sameCode.setId(QStringLiteral("s2"));
    QVERIFY(!engine.scheduleCommandWithPeriod(sameCode));
    QCOMPARE(engine.getScheduledTests().keys(), QStringList{"s1"});
}

void TestTestCycles::scheduledCommandWhileHibernating()
{
    EngineFixture fixture(*certificates);
    Zelk &engine = *fixture.engine;
    QVERIFY(fixture.waitUntilAwake());
    StartRecorder recorder(engine, StartRecorder::FailToStart);
    QVERIFY(warmLookupCache(loopback));

    CommandRequest request(TestType::TCP, QStringLiteral("127.0.0.1 80"), QString());
    request.setId(QStringLiteral("s1"));
    request.setRequestType(RequestType::Scheduled);
    request.setPeriod(45);
    request.setTestCode(QUuid::createUuid());
    request.setDateStart(QDateTime::currentDateTimeUtc().addSecs(-60));
    // Already over when scheduled, so that the first repetition is the one that must halt the
    // timer.
    request.setDateEnd(QDateTime::currentDateTimeUtc().addSecs(-1));
    QVERIFY(engine.scheduleCommandWithPeriod(request));
    // The first run must be through before the engine hibernates, or it could not be told apart
    // from the repetition under test.
    QTRY_COMPARE(recorder.starts.size(), 1);
    const QSharedPointer<ScheduledTest> scheduled = engine.getScheduledTests().value("s1");
    QVERIFY(scheduled && scheduled->isActive());

    // The kill-switch host now answers for this file with status 200, which sends the engine into
    // hibernation at the next check.
    fixture.staticHost.setKillSwitchStatus("killall", 200);
    engine.checkKillSwitch();
    QTRY_VERIFY(engine.isHibernating());

    emit scheduled->timeToRunTest();
    // Past its end date it halts, hibernating or not.
    QVERIFY(!scheduled->isActive());
    // A repetition taken in would now be held while its host is looked up;
    // lookups end asynchronously, so nothing can have dropped it yet.
    QVERIFY(!engine.isTestEnqueuedOrRunning(TestType::TCP, QStringLiteral("127.0.0.1 80")));
    // Checked without waiting: neither queued nor started, so the count stays at the first run.
    QCOMPARE(engine.waitingTestCount(), 0);
    QCOMPARE(recorder.starts.size(), 1);
}

QTEST_MAIN(TestTestCycles)
#include "tst_testcycles.moc"
