#include "engine/testcatalogue.h"
#include "enginefixture.h"

#include <QNetworkInterface>
#include <QSignalSpy>

#include <QtTest>
#include <algorithm>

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
    void refusedAsError_data();
    void refusedAsError();
    void localDestinations_data();
    void localDestinations();
    void failedStartsDoNotDeepenTheStack();
    void sameRequestTwiceDuringItsLookup();
    void lookupsCountAsWaiting();
    void parametersBounded_data();
    void parametersBounded();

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
                // Where this start sits on the stack, to see whether failed
                // starts call each other.
                const char here = 0;
                stackAddresses.append(quintptr(&here));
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
    QList<quintptr> stackAddresses;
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
    QTest::newRow("at most four NAT binding timeouts run at once, the others wait in order")
        << QStringList{"nat:N1:2", "nat:N2:2", "nat:N3:2", "nat:N4:2", "nat:N5:2", "nat:N6:2"}
        << QStringList{"N1", "N2", "N3", "N4"} << QStringList{"N5", "N6"};
    QTest::newRow("a NAT binding timeout held only by that limit lets the queue pass it")
        << QStringList{"tcp:A:2",  "nat:N1:2", "nat:N2:2", "nat:N3:2",
                       "nat:N4:2", "nat:N5:2", "tcp:B:2"}
        << QStringList{"A", "N1", "N2", "N3", "N4"} << QStringList{"B", "N5"};
}

void TestQueue::startOrder()
{
    QFETCH(QStringList, arrivals);
    QFETCH(QStringList, startedAtOnce);
    QFETCH(QStringList, laterAttempts);

    EngineFixture fixture(*certificates);
    QVERIFY(fixture.waitUntilAwake());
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
    QVERIFY(fixture.waitUntilAwake());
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

void TestQueue::refusedAsError_data()
{
    QTest::addColumn<int>("waitingBefore");
    QTest::addColumn<int>("argumentsLength");
    QTest::addColumn<bool>("enqueued");

    const int longest = Zelk::maxArgumentsLength;
    QTest::newRow("arguments of the longest length are taken") << 0 << longest << true;
    QTest::newRow("arguments one character longer are refused") << 0 << longest + 1 << false;
    // Refused before its lookup, since looking up counts as waiting too.
    QTest::newRow("a full queue refuses the next request") << Zelk::maxWaitingTests << 12 << false;
}

void TestQueue::refusedAsError()
{
    QFETCH(int, waitingBefore);
    QFETCH(int, argumentsLength);
    QFETCH(bool, enqueued);

    EngineFixture fixture(*certificates);
    QVERIFY(fixture.waitUntilAwake());
    ControlledTests tests(*fixture.engine);
    Zelk &engine = *fixture.engine;
    QSignalSpy lookups(&engine, &Zelk::hostLookupFinished);

    // One test runs; the others wait behind it, without ids, so unacknowledged.
    // Each lookup ends before the next request comes, since requests still
    // looking up count as waiting too.
    for (int n = 0; n <= waitingBefore; ++n) {
        CommandRequest request = ControlledTests::request(QStringLiteral("tcp:W%1:2").arg(n));
        QVERIFY(!engine.enqueueTestRequest(request).isNull());
        QTRY_COMPARE(lookups.count(), n + 1);
    }

    CommandRequest last = ControlledTests::request(QStringLiteral("tcp:L:2"));
    last.setArguments(last.getArguments().leftJustified(argumentsLength, QLatin1Char('x')));
    last.setId(QStringLiteral("last"));
    QCOMPARE(!engine.enqueueTestRequest(last).isNull(), enqueued);
    QTRY_COMPARE(fixture.cloud.acknowledgements().size(), 1);
    const bool accepted = enqueued && waitingBefore < Zelk::maxWaitingTests;
    QCOMPARE(fixture.cloud.acknowledgements().constFirst().executionState,
             QString(accepted ? "ACKNOWLEDGED" : "ERROR"));
    QCOMPARE(engine.isTestEnqueuedOrRunning(TestType::TCP, last.getArguments()), accepted);
}

void TestQueue::localDestinations_data()
{
    QTest::addColumn<QString>("host");
    QTest::addColumn<bool>("allowLocal");
    QTest::addColumn<bool>("started");

    const QList<QPair<const char *, QString>> local{
        {"IPv4 loopback", "127.0.0.2"},
        {"IPv6 loopback", "::1"},
        {"IPv4 loopback as IPv6", "::ffff:127.0.0.1"},
        {"IPv4 unspecified", "0.0.0.0"},
        {"IPv6 unspecified", "::"},
        {"IPv4 link-local", "169.254.1.1"},
        {"IPv6 link-local", "fe80::1"},
        {"IPv4 multicast", "224.0.0.251"},
        {"IPv6 multicast", "ff02::1"},
        {"limited broadcast", "255.255.255.255"},
        {"this network", "0.1.2.3"},
        {"IPv4 loopback as compatible IPv6", "::127.0.0.1"},
        {"IPv4 loopback behind NAT64", "64:ff9b::7f00:1"},
        {"IPv4 loopback as 6to4", "2002:7f00:1::1"},
        {"IPv4 link-local behind NAT64", "64:ff9b::a9fe:101"},
    };
    for (const auto &address : local)
        QTest::addRow("%s is refused", address.first) << address.second << false << false;
    // The machine's own addresses, on whichever interface.
    const QList<QHostAddress> own = QNetworkInterface::allAddresses();
    for (const QHostAddress &address : own) {
        if (!address.isLoopback() && !address.isLinkLocal())
            QTest::addRow("own address %s is refused", qPrintable(address.toString()))
                << address.toString() << false << false;
    }
    QTest::newRow("a public address behind NAT64 is tested")
        << "64:ff9b::c000:207" << false << true;
    QTest::newRow("a public address as 6to4 is tested") << "2002:c000:207::1" << false << true;
    QTest::newRow("a private range is tested") << "10.1.2.3" << false << true;
    QTest::newRow("a public address is tested") << "192.0.2.7" << false << true;
    QTest::newRow("loopback is tested where local destinations are allowed")
        << "127.0.0.2" << true << true;
}

void TestQueue::localDestinations()
{
    QFETCH(QString, host);
    QFETCH(bool, allowLocal);
    QFETCH(bool, started);

    EngineFixture fixture(*certificates);
    QVERIFY(fixture.waitUntilAwake());
    fixture.settings.setValue("allow_local_destinations", allowLocal);
    ControlledTests tests(*fixture.engine);
    QSignalSpy lookups(fixture.engine.get(), &Zelk::hostLookupFinished);

    CommandRequest request = ControlledTests::request(QStringLiteral("tcp:A:3"));
    request.setArguments(host + QStringLiteral(" A"));
    request.setId(QStringLiteral("d1"));
    if (!started)
        QTest::ignoreMessage(QtWarningMsg,
                             QRegularExpression("refused .* because its destination"));
    QVERIFY(!fixture.engine->enqueueTestRequest(request).isNull());
    QTRY_COMPARE(lookups.count(), 1);
    QCOMPARE(tests.attempts, started ? QStringList{"A"} : QStringList{});
    QTRY_COMPARE(fixture.cloud.acknowledgements().size(), 1);
    QCOMPARE(fixture.cloud.acknowledgements().constFirst().executionState,
             QString(started ? "ACKNOWLEDGED" : "ERROR"));
}

void TestQueue::failedStartsDoNotDeepenTheStack()
{
    EngineFixture fixture(*certificates);
    QVERIFY(fixture.waitUntilAwake());
    ControlledTests tests(*fixture.engine);
    QSignalSpy lookups(fixture.engine.get(), &Zelk::hostLookupFinished);

    constexpr int failing = 60;
    for (int n = 0; n <= failing; ++n) {
        CommandRequest request = ControlledTests::request(
            n == 0 ? QStringLiteral("tcp:A:2") : QStringLiteral("tcp:fail%1:2").arg(n));
        QVERIFY(!fixture.engine->enqueueTestRequest(request).isNull());
    }
    QTRY_COMPARE(lookups.count(), failing + 1);
    QCOMPARE(tests.attempts.size(), 1);

    tests.finishOldest();
    QCOMPARE(tests.attempts.size(), failing + 1);
    // Every failed start is tried from the same depth.
    const QList<quintptr> fromQueue = tests.stackAddresses.mid(1);
    const auto [lowest, highest] = std::minmax_element(fromQueue.cbegin(), fromQueue.cend());
    QVERIFY2(*highest - *lowest < 512, qPrintable(QString::number(*highest - *lowest)));
    QCOMPARE(fixture.engine->runningTestsCost(), 0);
}

void TestQueue::sameRequestTwiceDuringItsLookup()
{
    EngineFixture fixture(*certificates);
    QVERIFY(fixture.waitUntilAwake());
    ControlledTests tests(*fixture.engine);
    QSignalSpy lookups(fixture.engine.get(), &Zelk::hostLookupFinished);

    // As when one poll reply lists the same item twice: the second comes
    // before the first one's lookup has ended.
    CommandRequest request = ControlledTests::request(QStringLiteral("nat:A:3"));
    CommandRequest again = request;
    QVERIFY(!fixture.engine->enqueueTestRequest(request).isNull());
    QTest::ignoreMessage(QtDebugMsg, QRegularExpression("already enqueued or already running"));
    QVERIFY(fixture.engine->enqueueTestRequest(again).isNull());
    QTRY_COMPARE(lookups.count(), 1);
    QCOMPARE(tests.attempts, QStringList{"A"});
}

void TestQueue::lookupsCountAsWaiting()
{
    EngineFixture fixture(*certificates);
    QVERIFY(fixture.waitUntilAwake());
    ControlledTests tests(*fixture.engine);
    Zelk &engine = *fixture.engine;
    QSignalSpy lookups(&engine, &Zelk::hostLookupFinished);

    // All in one turn of the event loop, as from a name server that never
    // answers: none of the lookups has ended when the next request comes.
    for (int n = 0; n < Zelk::maxWaitingTests; ++n) {
        CommandRequest request = ControlledTests::request(QStringLiteral("tcp:W%1:2").arg(n));
        QVERIFY(!engine.enqueueTestRequest(request).isNull());
    }
    CommandRequest beyond = ControlledTests::request(QStringLiteral("tcp:L:3"));
    beyond.setId(QStringLiteral("beyond"));
    QTest::ignoreMessage(QtWarningMsg, QRegularExpression("refused .* tests are waiting already"));
    QVERIFY(engine.enqueueTestRequest(beyond).isNull());
    QTRY_COMPARE(fixture.cloud.acknowledgements().size(), 1);
    QCOMPARE(fixture.cloud.acknowledgements().constFirst().executionState, QString("ERROR"));

    QTRY_COMPARE(lookups.count(), Zelk::maxWaitingTests);
    QCOMPARE(engine.waitingTestCount(), Zelk::maxWaitingTests - 1);
    QVERIFY(!engine.isTestEnqueuedOrRunning(TestType::TCP, beyond.getArguments()));
}

void TestQueue::parametersBounded_data()
{
    QTest::addColumn<QJsonObject>("parameters");
    QTest::addColumn<bool>("enqueued");

    // {"name":"…"} is 11 bytes around the name, {"pad":"…"} 10.
    const int longestName = Zelk::maxDnsNameLength;
    QTest::newRow("a name of 253 characters is taken")
        << QJsonObject{{"name", QString(longestName, 'a')}, {"request_type", "A"}} << true;
    QTest::newRow("a name of 254 characters is refused")
        << QJsonObject{{"name", QString(longestName + 1, 'a')}, {"request_type", "A"}} << false;
    const int padding = Zelk::maxParametersSize - 10;
    QTest::newRow("parameters of 1 KiB are taken")
        << QJsonObject{{"pad", QString(padding, 'p')}} << true;
    QTest::newRow("parameters one byte over 1 KiB are refused")
        << QJsonObject{{"pad", QString(padding + 1, 'p')}} << false;
}

void TestQueue::parametersBounded()
{
    QFETCH(QJsonObject, parameters);
    QFETCH(bool, enqueued);

    EngineFixture fixture(*certificates);
    QVERIFY(fixture.waitUntilAwake());
    ControlledTests tests(*fixture.engine);

    CommandRequest request = ControlledTests::request(QStringLiteral("tcp:A:3"));
    request.setParameters(parameters);
    request.setId(QStringLiteral("p1"));
    if (!enqueued)
        QTest::ignoreMessage(QtWarningMsg, QRegularExpression("refused .* (longer|larger) than"));
    QCOMPARE(!fixture.engine->enqueueTestRequest(request).isNull(), enqueued);
    QTRY_COMPARE(fixture.cloud.acknowledgements().size(), 1);
    QCOMPARE(fixture.cloud.acknowledgements().constFirst().executionState,
             QString(enqueued ? "ACKNOWLEDGED" : "ERROR"));
}

QTEST_GUILESS_MAIN(TestQueue)
#include "tst_queue.moc"
