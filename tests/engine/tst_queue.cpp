#include "engine/testcatalogue.h"
#include "enginefixture.h"

#include <QSignalSpy>
#include <QtTest>

// Admission, queueing and dispatch, with test handlers whose end the test
// decides, so that no real test and no real timeout is involved.
class TestQueue : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void startOrder_data();
    void startOrder();
    void acknowledgements();

private:
    QTemporaryDir certificateDirectory;
    std::unique_ptr<TestCertificates> certificates;
};

namespace {

// Requests are written "type:label:priority"; the label is the second word of
// the argument string, and a label starting with "fail" makes the start fail.
struct ControlledTests
{
    explicit ControlledTests(Zelk &engine) : engine(engine)
    {
        for (const QString &type : {TestType::TCP, TestType::NatBindingTimeout}) {
            engine.replaceTestHandler(type, [this](const CommandRequest &request) {
                const QString label = request.getArguments().section(QLatin1Char(' '), 1, 1);
                attempts.append(label);
                if (label.startsWith(QLatin1String("fail")))
                    return false;
                running.append({label, request.getRunCode()});
                return true;
            });
        }
    }

    static CommandRequest request(const QString &description)
    {
        const QStringList parts = description.split(QLatin1Char(':'));
        const QString type =
            parts.at(0) == QLatin1String("nat") ? TestType::NatBindingTimeout : TestType::TCP;
        CommandRequest request(type, QStringLiteral("127.0.0.1 ") + parts.at(1), QString());
        request.setTestCode(QUuid::createUuid());
        request.setPriority(parts.at(2).toInt());
        return request;
    }

    // Finishes the oldest running test and lets the queued dequeue run.
    void finishOldest()
    {
        const auto oldest = running.takeFirst();
        engine.handleTestFinished(oldest.second, ResultName::TCP, QJsonObject(), false);
        QCoreApplication::sendPostedEvents(&engine, QEvent::MetaCall);
    }

    Zelk &engine;
    QStringList attempts;
    QList<QPair<QString, QUuid>> running;
};

} // namespace

void TestQueue::initTestCase()
{
    certificates = std::make_unique<TestCertificates>(certificateDirectory.path());
    QVERIFY2(certificates->generate(), qPrintable(certificates->errorString()));
}

void TestQueue::startOrder_data()
{
    QTest::addColumn<QStringList>("arrivals");
    QTest::addColumn<QStringList>("startedAtOnce");
    QTest::addColumn<QStringList>("laterAttempts");

    QTest::newRow("cost-1 tests run one at a time")
        << QStringList{"tcp:A:2", "tcp:B:2"} << QStringList{"A"} << QStringList{"B"};
    QTest::newRow("a cost-0 test runs beside a cost-1 test")
        << QStringList{"tcp:A:2", "nat:N:2"} << QStringList{"A", "N"} << QStringList{};
    QTest::newRow("priority 3 starts before earlier priority 2")
        << QStringList{"tcp:A:2", "tcp:B:2", "tcp:C:2", "tcp:D:3"} << QStringList{"A"}
        << QStringList{"D", "B", "C"};
    QTest::newRow("a cost-0 test starts while the head of the queue keeps its place")
        << QStringList{"tcp:A:2", "tcp:B:2", "nat:N:2"} << QStringList{"A", "N"}
        << QStringList{"B"};
    QTest::newRow("a failed start lets the next waiting test start")
        << QStringList{"tcp:A:2", "tcp:failB:2", "tcp:C:2"} << QStringList{"A"}
        << QStringList{"failB", "C"};
    QTest::newRow("a failed immediate start leaves room for the next arrival")
        << QStringList{"tcp:failA:3", "tcp:B:2"} << QStringList{"failA", "B"} << QStringList{};
}

void TestQueue::startOrder()
{
    QFETCH(QStringList, arrivals);
    QFETCH(QStringList, startedAtOnce);
    QFETCH(QStringList, laterAttempts);

    EngineFixture fixture(*certificates);
    ControlledTests tests(*fixture.engine);
    QSignalSpy lookups(fixture.engine.get(), &Zelk::hostLookupFinished);
    for (const QString &arrival : arrivals) {
        CommandRequest request = ControlledTests::request(arrival);
        QVERIFY(!fixture.engine->enqueueTestRequest(request).isNull());
        const int expected = lookups.count() + 1;
        QTRY_COMPARE(lookups.count(), expected);
    }
    QCOMPARE(tests.attempts, startedAtOnce);

    // Bounded: every round finishes one running test.
    for (int round = 0; round < arrivals.size() && !tests.running.isEmpty(); ++round)
        tests.finishOldest();
    QCOMPARE(tests.attempts.mid(startedAtOnce.size()), laterAttempts);
    QCOMPARE(fixture.engine->runningTestsCost(), tests.running.isEmpty() ? 0 : 1);
}

void TestQueue::acknowledgements()
{
    EngineFixture fixture(*certificates);
    ControlledTests tests(*fixture.engine);
    Zelk &engine = *fixture.engine;
    QSignalSpy lookups(&engine, &Zelk::hostLookupFinished);

    auto enqueue = [&](const QString &description, const QString &id) {
        CommandRequest request = ControlledTests::request(description);
        request.setId(id);
        return request;
    };
    CommandRequest running = enqueue("tcp:A:3", "a1");
    QVERIFY(!engine.enqueueTestRequest(running).isNull());
    QTRY_COMPARE(lookups.count(), 1);

    CommandRequest scheduled = enqueue("tcp:B:3", "b1");
    scheduled.setRequestType(RequestType::Scheduled);
    scheduled.setPeriod(60);
    QVERIFY(!engine.enqueueTestRequest(scheduled).isNull());
    QTRY_COMPARE(lookups.count(), 2);
    QVERIFY(engine.isTestEnqueuedOrRunning(TestType::TCP, QStringLiteral("127.0.0.1 B")));

    // The same test code again, under another id: refused, never acknowledged.
    CommandRequest duplicate = scheduled;
    duplicate.setId(QStringLiteral("b2"));
    QTest::ignoreMessage(QtDebugMsg, QRegularExpression("already enqueued or already running"));
    QVERIFY(engine.enqueueTestRequest(duplicate).isNull());

    CommandRequest unknown = enqueue("tcp:U:3", "u1");
    unknown.setRequest(QStringLiteral("TST_NATBINDINGSTRESS"));
    QVERIFY(engine.enqueueTestRequest(unknown).isNull());
    QVERIFY(unknown.getRunCode().isNull());

    // An id with path characters stays one segment of the acknowledgement URL.
    CommandRequest oddId = enqueue("tcp:O:3", "../../health?x#y");
    oddId.setRequest(QStringLiteral("tst_tcp"));
    QVERIFY(engine.enqueueTestRequest(oddId).isNull());

    CommandRequest failsAtOnce = enqueue("nat:failC:3", "c1");
    QVERIFY(!engine.enqueueTestRequest(failsAtOnce).isNull());
    QTRY_COMPARE(lookups.count(), 3);

    CommandRequest failsFromQueue = enqueue("tcp:failD:3", "d1");
    QVERIFY(!engine.enqueueTestRequest(failsFromQueue).isNull());
    QTRY_COMPARE(lookups.count(), 4);

    tests.finishOldest(); // A ends, B starts
    tests.finishOldest(); // B ends, D fails from the queue
    QCOMPARE(tests.attempts, (QStringList{"A", "failC", "B", "failD"}));

    QTRY_COMPARE(fixture.cloud.acknowledgements().size(), 7);
    QMultiMap<QString, QString> states;
    for (const CloudSimulator::Acknowledgement &ack : fixture.cloud.acknowledgements()) {
        QCOMPARE(ack.systemCode, fixture.settings.value("system_test_code").toString());
        states.insert(ack.requestId, ack.executionState);
    }
    QCOMPARE(states.values("a1"), QStringList{"ACKNOWLEDGED"});
    QCOMPARE(states.values("b1"), QStringList{"PENDING"});
    QCOMPARE(states.values("u1"), QStringList{"ERROR"});
    QCOMPARE(states.values("c1"), QStringList{"ERROR"});
    QCOMPARE(states.values("../../health?x#y"), QStringList{"ERROR"});
    QStringList queuedThenFailed = states.values("d1");
    queuedThenFailed.sort();
    QCOMPARE(queuedThenFailed, (QStringList{"ACKNOWLEDGED", "ERROR"}));
    QVERIFY(!states.contains("b2"));
}

QTEST_GUILESS_MAIN(TestQueue)
#include "tst_queue.moc"
