/*
 * Starts one search per chosen scenario and lets them share a single event loop until each has
 * signalled its end. The scenario's fault text shapes the server's answers, or leaves the port
 * without a server. Each run is then judged by its signal arguments, by the intervals its server
 * recorded and, where the scenario names one, by a log line. The search object is gone by then, so
 * the checks rely on what the spy, the server and the log capture have kept.
 */
#include "natbinding/natbindingserver.h"
#include "nettests/natbinding/natbindingtimeout.h"
#include "testbench.h"

#include <QSignalSpy>
#include <QtTest>

#include <memory>

// The NAT binding timeout search against the reference server on loopback.
// Every run waits real seconds, so all scenarios run side by side, each with
// its own server on its own loopback address.
class TestNatBindingTimeout : public QObject
{
    Q_OBJECT

private slots:
    // QSignalSpy stores signal arguments by their registered type, so uint16_t must be known
    // before the first spy is made.
    void initTestCase() { qRegisterMetaType<uint16_t>("uint16_t"); }
    void searchSequences();
};

namespace {
struct Scenario
{
    const char *name;
    const char *faults; // nullptr: no server at all
    int maxInterval;
    // The smallest interval found unanswered, the maximum if all were answered, or -1 after a
    // socket error.
    int result;
    QList<int> intervals; // as the server sees them, copies of a burst folded
    const char *expectedLog;
};

// The search tries 0, 1, 2, 4 up to the maximum, and the first unanswered interval starts a
// bisection down to the last answered one. With cut-off=3, 2 is answered and 4 is not, so 3 is
// tried, fails and is the result. With cut-off=4, 3 is answered, so the result stays 4 and the
// maximum of 8 is never tried.
const Scenario scenarios[] = {
    {"all answered up to the maximum", "", 4, 4, {0, 1, 2, 4}, nullptr},
    {"none answered gives 0", "drop-every=1", 4, 0, {0}, nullptr},
    {"unanswered at 1 after answered at 0", "cut-off=1", 4, 1, {0, 1}, nullptr},
    {"bisection after 4 unanswered finds 3 unanswered",
     "cut-off=3",
     4,
     3,
     {0, 1, 2, 4, 3},
     nullptr},
    {"bisection after 4 unanswered finds 3 answered", "cut-off=4", 8, 4, {0, 1, 2, 4, 3}, nullptr},
    {"duplicated answers advance the search once", "duplicate", 4, 4, {0, 1, 2, 4}, nullptr},
    {"foreign test code logged and ignored",
     "wrong-identifier",
     4,
     0,
     {0},
     "Error: Received wrong test code or identifier. Expected ("},
    {"foreign test identifier logged and ignored",
     "wrong-test-identifier",
     4,
     0,
     {0},
     "Error: Received wrong test identifier"},
    // 4 times out, the search goes on with 3, then the answer to 4 comes: it
    // counts once and for 3, so the search ends with 4 without waiting for 3.
    {"late answer to a timed-out interval moves the search from the current one",
     "cut-off=3,straggler=4",
     8,
     4,
     {0, 1, 2, 4, 3},
     "Received response 4 after"},
    {"43-byte answer logged with its length",
     "size=43",
     4,
     0,
     {0},
     "Error: Wrong size datagram received. Received:  43"},
    {"long answer read no further than the buffer",
     "size=2000",
     4,
     0,
     {0},
     "Error: Wrong size datagram received. Received:  88"},
    {"refused port ends the search with -1",
     nullptr,
     4,
     -1,
     {0},
     "Socket Error  ConnectionRefusedError"},
};

struct Run
{
    const Scenario *scenario = nullptr;
    QHostAddress address;
    QUuid code = QUuid::createUuid();
    quint16 identifier = 0;
    std::unique_ptr<NatBindingServer> server;
    std::unique_ptr<NatBindingTimeout> test;
    std::unique_ptr<QSignalSpy> finished;
};

QString joined(const QList<int> &values)
{
    QStringList texts;
    for (int value : values)
        texts << QString::number(value);
    return texts.join(QLatin1Char(' '));
}

// Collapses neighbouring requests with equal intervals and reports the longest such group: 0 0 0 1
// 1 1 2 gives {0, 1, 2} and 3 copies. An interval probed twice in a row also folds into one entry,
// and only the copy count gives it away. No requests give an empty list and 0.
QList<int> foldedIntervals(const QList<NatBindingMessage> &requests, int *mostCopies)
{
    QList<int> intervals;
    int copies = 0;
    *mostCopies = 0;
    for (const NatBindingMessage &request : requests) {
        if (intervals.isEmpty() || intervals.last() != request.interval) {
            intervals << request.interval;
            copies = 0;
        }
        *mostCopies = qMax(*mostCopies, ++copies);
    }
    return intervals;
}
} // namespace

void TestNatBindingTimeout::searchSequences()
{
    // Declared before the runs, so it catches what start() logs and outlives every test and
    // server.
    LogCapture log;
    const std::vector<const Scenario *> chosen = scenariosToRun(scenarios);
    const std::unique_ptr<IdentifierSwitch> sharedPort =
        switchForSharedAddress(NatBindingTimeout::ServerPort);
    QVERIFY(sharedPort || configuredTestLoopback().isNull());
    // Sized once and never resized: the lambdas below hold references to its elements.
    std::vector<Run> runs(chosen.size());
    for (size_t i = 0; i < runs.size(); ++i) {
        Run &run = runs[i];
        run.scenario = chosen[i];
        run.identifier = quint16(1000 + i);
        run.address = freshLoopbackAddress();
        if (run.scenario->faults) {
            run.server = std::make_unique<NatBindingServer>(
                *NatBindingFaults::parse(QString::fromLatin1(run.scenario->faults)));
            QVERIFY(listenForRun(*run.server, run.address, run.identifier, sharedPort.get()));
        }
        run.test = std::make_unique<NatBindingTimeout>(run.code, run.address, run.identifier,
                                                       run.scenario->maxInterval);
        // The spy connects before the lambda below, and slots run in connection order, so the
        // arguments are recorded before the test is destroyed.
        run.finished = std::make_unique<QSignalSpy>(
            run.test.get(), &NatBindingTimeout::natBindingTimeoutTestFinished);
        // Like the engine, the slot of the finished signal destroys the test.
        connect(run.test.get(), &NatBindingTimeout::natBindingTimeoutTestFinished, this,
                [&run] { run.test.reset(); });
        // Comes last, because a first request sent before the server listens would be refused and
        // end the search with -1.
        run.test->start();
    }

    const auto allFinished = [&runs] {
        return std::all_of(runs.begin(), runs.end(),
                           [](const Run &run) { return !run.finished->isEmpty(); });
    };
    QTRY_VERIFY_WITH_TIMEOUT(allFinished(), 60000);
    QTest::qWait(100); // room for a second signal, which must not come

    for (const Run &run : runs) {
        const char *name = run.scenario->name;
        QVERIFY2(run.finished->count() == 1, name);
        const QList<QVariant> arguments = run.finished->at(0);
        QVERIFY2(arguments.at(0).toUuid() == run.code, name);
        QVERIFY2(arguments.at(1).value<uint16_t>() == run.identifier, name);
        const QJsonObject data = arguments.at(2).toJsonObject();
        QVERIFY2(data.value("destination").toString() == run.address.toString(), name);
        // A missing key reads as -100, which no scenario expects, while -1 is a real result.
        const int result = data.value("nat_binding_timeout").toInt(-100);
        QVERIFY2(result == run.scenario->result,
                 qPrintable(QStringLiteral("%1: result %2").arg(name).arg(result)));
        // The refused-port run has no server and so no requests to compare; its result and log
        // line are checked instead.
        if (run.server) {
            int mostCopies = 0;
            const QList<int> intervals = foldedIntervals(run.server->requests(), &mostCopies);
            QVERIFY2(intervals == run.scenario->intervals,
                     qPrintable(QStringLiteral("%1: intervals %2").arg(name, joined(intervals))));
            // A burst has at most three copies, so a larger group would mean that an interval was
            // probed again.
            QVERIFY2(mostCopies <= 3, name);
        }
        // The capture is common to all runs, so the text is looked for in everything logged, not
        // just in this run's lines.
        if (run.scenario->expectedLog) {
            QVERIFY2(log.contains(QString::fromLatin1(run.scenario->expectedLog)), name);
        }
        if (run.scenario->faults == QLatin1String("wrong-identifier")) {
            // The line names both test codes, ours first.
            const QString ours = run.code.toString();
            QVERIFY2(std::any_of(log.lines().cbegin(), log.lines().cend(),
                                 [&](const QString &line) {
                                     // Each braced code brings one '{', so two of them mean that
                                     // both codes are printed, and our own ties the line to this
                                     // run.
                                     return line.contains("Expected (") && line.contains(ours) &&
                                            line.count(QLatin1Char('{')) == 2;
                                 }),
                     name);
        }
    }
}

QTEST_GUILESS_MAIN(TestNatBindingTimeout)
#include "tst_natbindingtimeout.moc"
