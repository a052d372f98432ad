#include "labnetwork.h"
#include "nettests/icmp/echoworker.h"

#include <QMutex>
#include <QtTest>

using Platform::IcmpEcho;
Q_DECLARE_METATYPE(Platform::IcmpEcho::Mode)

namespace {

QMutex warningsLock;
QStringList warnings;

void collectWarnings(QtMsgType type, const QMessageLogContext &, const QString &message)
{
    if (type == QtDebugMsg || type == QtInfoMsg)
        return;
    QMutexLocker locker(&warningsLock);
    warnings << message;
}

const QHostAddress router1(QStringLiteral("198.18.1.1"));
const QHostAddress router2(QStringLiteral("198.18.3.2"));
// Routed into a black hole by the first router: nothing ever answers.
const QHostAddress silent(QStringLiteral("198.18.9.9"));

// Stands in for a probe: records what its one echo reported.
class Outcome : public QObject
{
    Q_OBJECT

public:
    bool done = false;
    bool succeeded = false;
    ICMP::EchoWorker::EchoResult result;

public slots:
    void handleFailed() { done = true; }
    void handleSucceeded(ICMP::EchoWorker::EchoResult echo)
    {
        done = succeeded = true;
        result = echo;
    }
};

} // namespace

// The echo worker over both kinds of ICMP socket, in a lab of two routers:
// many echoes at once through one handle, each answered by whoever its time
// to live reaches, never by another echo's answer.
class TestEchoWorker : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanupTestCase();
    void concurrentEchoesGetTheirOwnAnswers_data();
    void concurrentEchoesGetTheirOwnAnswers();
    void unusableEchoesFailWithWarning();

private:
    std::unique_ptr<LabNetwork> lab;
    QtMessageHandler previousHandler = nullptr;
};

void TestEchoWorker::initTestCase()
{
    if (!LabNetwork::available())
        QSKIP("the namespace lab needs root");
    lab = std::make_unique<LabNetwork>(QStringLiteral("qicmpw"), LabNetwork::Options{2, true});
    QVERIFY(lab->up());
    QVERIFY(lab->run(QStringLiteral("r1"),
                     {QStringLiteral("ip"), QStringLiteral("route"), QStringLiteral("add"),
                      QStringLiteral("blackhole"), silent.toString()}));
    // Many echoes at once end at each router; the kernel's own limit on
    // ICMP errors per peer would drop most of its answers.
    for (const QString router : {QStringLiteral("r1"), QStringLiteral("r2")})
        QVERIFY(lab->run(router, {QStringLiteral("sysctl"), QStringLiteral("-qw"),
                                  QStringLiteral("net.ipv4.icmp_ratelimit=0")}));
    // Ping sockets for every group, root's included.
    QVERIFY(lab->run(QStringLiteral("probe"), {QStringLiteral("sysctl"), QStringLiteral("-qw"),
                                               QStringLiteral("net.ipv4.ping_group_range=0 "
                                                              "2147483647")}));
    QVERIFY(lab->enter(QStringLiteral("probe")));
    previousHandler = qInstallMessageHandler(collectWarnings);
}

void TestEchoWorker::cleanupTestCase()
{
    qInstallMessageHandler(previousHandler);
    QTRY_COMPARE(ICMP::EchoWorker::activeCount(), 0);
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    lab.reset();
}

void TestEchoWorker::concurrentEchoesGetTheirOwnAnswers_data()
{
    QTest::addColumn<IcmpEcho::Mode>("mode");
    QTest::newRow("raw socket") << IcmpEcho::Mode::Raw;
    QTest::newRow("ping socket") << IcmpEcho::Mode::Datagram;
}

void TestEchoWorker::concurrentEchoesGetTheirOwnAnswers()
{
    QFETCH(IcmpEcho::Mode, mode);
    const Platform::IcmpHandle handle = IcmpEcho::open(mode);
    QVERIFY(handle);
    QCOMPARE(handle->mode(), mode);
    {
        QMutexLocker locker(&warningsLock);
        warnings.clear();
    }

    // Time to live 1 ends at the first router, 2 at the second, 3 and more
    // reach the server; the silent address never answers.
    struct Echo
    {
        QHostAddress destination;
        int ttl;
        QHostAddress expected; // null: no answer
    };
    const Echo kinds[] = {
        {LabNetwork::serverAddress(), 1, router1},
        {LabNetwork::serverAddress(), 2, router2},
        {LabNetwork::serverAddress(), 3, LabNetwork::serverAddress()},
        {LabNetwork::serverAddress(), 64, LabNetwork::serverAddress()},
        {silent, 64, QHostAddress()},
    };
    std::vector<Echo> echoes;
    std::vector<std::unique_ptr<Outcome>> outcomes;
    for (int i = 0; i < 40; ++i) {
        echoes.push_back(kinds[i % std::size(kinds)]);
        outcomes.push_back(std::make_unique<Outcome>());
    }
    for (size_t i = 0; i < echoes.size(); ++i)
        ICMP::EchoWorker::run(handle, echoes[i].destination, echoes[i].ttl, 1500, outcomes[i].get(),
                              &Outcome::handleFailed, &Outcome::handleSucceeded);

    QTRY_VERIFY_WITH_TIMEOUT(
        std::all_of(outcomes.cbegin(), outcomes.cend(), [](const auto &o) { return o->done; }),
        10000);
    for (size_t i = 0; i < echoes.size(); ++i) {
        const QString what = QStringLiteral("echo %1 to %2 with ttl %3")
                                 .arg(i)
                                 .arg(echoes[i].destination.toString())
                                 .arg(echoes[i].ttl);
        QVERIFY2(outcomes[i]->succeeded == !echoes[i].expected.isNull(), qPrintable(what));
        if (outcomes[i]->succeeded) {
            QCOMPARE(outcomes[i]->result.address, echoes[i].expected);
            QVERIFY(outcomes[i]->result.rtt >= 0);
        }
    }
    // A time-out is not an error worth a warning.
    QMutexLocker locker(&warningsLock);
    QVERIFY2(warnings.isEmpty(), qPrintable(warnings.join(QLatin1Char('\n'))));
}

void TestEchoWorker::unusableEchoesFailWithWarning()
{
    {
        QMutexLocker locker(&warningsLock);
        warnings.clear();
    }
    Outcome ipv6;
    Outcome noHandle;
    ICMP::EchoWorker::run(IcmpEcho::open(), QHostAddress(QStringLiteral("fd00::1")), 64, 500, &ipv6,
                          &Outcome::handleFailed, &Outcome::handleSucceeded);
    ICMP::EchoWorker::run(nullptr, LabNetwork::serverAddress(), 64, 500, &noHandle,
                          &Outcome::handleFailed, &Outcome::handleSucceeded);
    QTRY_VERIFY(ipv6.done && noHandle.done);
    QVERIFY(!ipv6.succeeded);
    QVERIFY(!noHandle.succeeded);
    QMutexLocker locker(&warningsLock);
    QCOMPARE(warnings.size(), 2);
    for (const QString &warning : qAsConst(warnings))
        QVERIFY2(warning.startsWith(QStringLiteral("TracerouteWinAPINode::sendProbe: Error sending "
                                                   "probe (IcmpSendEcho2 failed with code ")),
                 qPrintable(warning));
}

QTEST_GUILESS_MAIN(TestEchoWorker)
#include "tst_echoworker.moc"
