#include "natbinding/natbindingserver.h"
#include "nettests/natbinding/natbindingstress.h"
#include "testbench.h"

#include <QNetworkDatagram>
#include <QSignalSpy>
#include <QtTest>

#include <memory>

// NAT binding stress against the reference server on loopback. Each run
// waits seconds for its answers, so all scenarios run side by side, each
// with its own server on its own loopback address.
class TestNatBindingStress : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase() { qRegisterMetaType<uint16_t>("uint16_t"); }
    void derivedTimes();
    void requestOnTheWire();
    void confirmedBindings();
};

void TestNatBindingStress::derivedTimes()
{
    QCOMPARE(NatBindingStress::answerDelay(100), 8);
    QCOMPARE(NatBindingStress::finishInterval(100), 16000);
    QCOMPARE(NatBindingStress::answerDelay(10), 5);
    QCOMPARE(NatBindingStress::finishInterval(10), 10600);
}

void TestNatBindingStress::requestOnTheWire()
{
    // A bare socket in place of the server: the bytes as they arrive.
    const QHostAddress address = freshLoopbackAddress();
    QUdpSocket server;
    QVERIFY(server.bind(address, NatBindingStress::ServerPort));
    const QUuid code(QStringLiteral("{0a1b2c3d-4e5f-6071-8293-a4b5c6d7e8f9}"));
    NatBindingStress test(code, address, 0x0102, 100);
    test.start();
    QTRY_VERIFY_WITH_TIMEOUT(server.hasPendingDatagrams(), 10000);
    // Marker 0x1111, identifier, the braced test code, then the interval:
    // 8 s for 100 bindings; integers little-endian.
    QCOMPARE(server.receiveDatagram().data(), QByteArray::fromHex("11110201") +
                                                  "{0a1b2c3d-4e5f-6071-8293-a4b5c6d7e8f9}" +
                                                  QByteArray::fromHex("0800"));
}

namespace {
struct Scenario
{
    const char *name;
    const char *faults; // nullptr: no server at all
    int bindings;
    int confirmed;
    bool allAnswered; // finished by the last answer rather than the timer
};

const Scenario scenarios[] = {
    {"all 100 answered", "", 100, 100, true},
    {"some answered", "answer-first=4", 10, 4, false},
    {"none answered", "drop-every=1", 10, 0, false},
    {"answered twice, counted once", "duplicate", 10, 10, true},
    {"short answers ignored", "size=43", 10, 0, false},
    {"foreign test code ignored", "wrong-identifier", 10, 0, false},
    {"refused port ends the test at once", nullptr, 10, 0, false},
};

struct Run
{
    const Scenario *scenario = nullptr;
    QHostAddress address;
    QUuid code = QUuid::createUuid();
    quint16 identifier = 0;
    bool completeAtFinish = false;
    std::unique_ptr<NatBindingServer> server;
    std::unique_ptr<NatBindingStress> test;
    std::unique_ptr<QSignalSpy> finished;
};
} // namespace

void TestNatBindingStress::confirmedBindings()
{
    LogCapture log;
    const std::vector<const Scenario *> chosen = scenariosToRun(scenarios);
    const std::unique_ptr<IdentifierSwitch> sharedPort =
        switchForSharedAddress(NatBindingStress::ServerPort);
    QVERIFY(sharedPort || configuredTestLoopback().isNull());
    std::vector<Run> runs(chosen.size());
    for (size_t i = 0; i < runs.size(); ++i) {
        Run &run = runs[i];
        run.scenario = chosen[i];
        run.identifier = quint16(7 + i);
        run.address = freshLoopbackAddress();
        if (run.scenario->faults) {
            run.server = std::make_unique<NatBindingServer>(
                *NatBindingFaults::parse(QString::fromLatin1(run.scenario->faults)));
            QVERIFY(listenForRun(*run.server, run.address, run.identifier, sharedPort.get()));
        }
        run.test = std::make_unique<NatBindingStress>(run.code, run.address, run.identifier,
                                                      run.scenario->bindings);
        run.finished = std::make_unique<QSignalSpy>(
            run.test.get(), &NatBindingStress::natBindingStressTestFinished);
        NatBindingStress *test = run.test.get();
        connect(test, &NatBindingStress::natBindingStressTestFinished, this, [&run, test] {
            run.completeAtFinish = test->isNatBindingStressTestFinished();
            // Like the engine, the slot of the finished signal destroys the test.
            run.test.reset();
        });
        run.test->start();
    }

    const auto allFinished = [&runs] {
        return std::all_of(runs.begin(), runs.end(),
                           [](const Run &run) { return !run.finished->isEmpty(); });
    };
    QTRY_VERIFY_WITH_TIMEOUT(allFinished(), 30000);
    QTest::qWait(100); // room for a second signal, which must not come

    for (const Run &run : runs) {
        const char *name = run.scenario->name;
        QVERIFY2(run.finished->count() == 1, name);
        const QList<QVariant> arguments = run.finished->at(0);
        QVERIFY2(arguments.at(0).toUuid() == run.code, name);
        QVERIFY2(arguments.at(1).value<uint16_t>() == run.identifier, name);
        const QJsonObject data = arguments.at(2).toJsonObject();
        QVERIFY2(data.value("destination").toString() == run.address.toString(), name);
        QVERIFY2(data.value("nat_bindings_tested").toInt() == run.scenario->bindings, name);
        const int confirmed = data.value("nat_bindings_confirmed").toInt(-1);
        QVERIFY2(confirmed == run.scenario->confirmed,
                 qPrintable(QStringLiteral("%1: %2 confirmed").arg(name).arg(confirmed)));
        QVERIFY2(run.completeAtFinish == run.scenario->allAnswered, name);
        if (run.server) {
            // Three copies from each socket, each from its own port.
            QVERIFY2(run.server->requests().size() == 3 * run.scenario->bindings, name);
        }
    }
    QVERIFY(log.contains(QStringLiteral("(7) Bindings confirmed: [100/100]")));
    QVERIFY(log.contains(QStringLiteral("Error: Received wrong test code or identifier.")));
    QVERIFY(log.contains(QStringLiteral("Error: Wrong size datagram received. Received:  43")));
    if (chosen.size() == std::size(scenarios)) // the refused port was among them
        QVERIFY(log.contains(QStringLiteral("Socket Error  ConnectionRefusedError")));
}

QTEST_GUILESS_MAIN(TestNatBindingStress)
#include "tst_natbindingstress.moc"
