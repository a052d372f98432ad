// The engine's own test cycles (periodic and in-depth) and the repetitions of
// scheduled commands. Everything they create goes through the same queue as
// the control channel's commands.
#include "engine/scheduledtest.h"
#include "engine/testcatalogue.h"
#include "engine/zelk.h"

#include <QDebug>
#include <QSettings>
#include <QTimer>

#include <random>

namespace {

const QString testNoteKey = QStringLiteral("test_note");
constexpr int minimumScheduledIntervalS = 30;
constexpr int inDepthMinimumS = 1800;
constexpr int inDepthMaximumS = 7200;
constexpr int inDepthSuccessMemoryDays = 30;

} // namespace

void Zelk::enqueueCycleTest(const QString &type, const QString &args)
{
    enqueueNewTestRequest(type, args, settings->value(testNoteKey).toString(), QJsonObject(), 2,
                          RequestOrigin::Periodic);
}

void Zelk::setPeriodicTestingInterval(int seconds)
{
    periodicTimer->setInterval(seconds * 1000);
    emit periodicTestingScheduled(nextPeriodicTestingDateTime());
    qDebug() << "New periodic testing interval" << seconds;
}

QDateTime Zelk::nextPeriodicTestingDateTime() const
{
    return QDateTime::currentDateTime().addSecs(periodicTimer->interval() / 1000);
}

void Zelk::enablePeriodicTesting(bool enable)
{
    if (enable) {
        periodicTimer->start();
        emit periodicTestingEnabledChanged(true);
        emit periodicTestingScheduled(nextPeriodicTestingDateTime());
    } else {
        periodicTimer->stop();
        emit periodicTestingEnabledChanged(false);
    }
    qDebug() << "Periodic testing enabled:" << periodicTimer->isActive();
}

void Zelk::runPeriodicTests()
{
    enqueueCycleTest(TestType::NetInfo, QString());
    enqueueCycleTest(TestType::DNS, QString());
    const QVector<TestDestination> destinations = testDestinations;
    for (const TestDestination &destination : destinations) {
        enqueueCycleTest(TestType::Traceroute, destination.second);
        enqueueCycleTest(TestType::UDPPing,
                         QStringLiteral("%1 %2").arg(destination.second).arg(5061));
    }
    emit periodicTestingScheduled(nextPeriodicTestingDateTime());
}

void Zelk::startInDepthCheckTimer()
{
    std::mt19937 generator{quint32(QDateTime::currentMSecsSinceEpoch())};
    std::uniform_int_distribution<int> seconds(inDepthMinimumS, inDepthMaximumS);
    const int wait = seconds(generator);
    inDepthTimer->start(wait * 1000);
    qDebug() << "Will check for in-depth tests in" << wait << "s";
}

void Zelk::tryInDepthTests()
{
    const QString note = settings->value(testNoteKey).toString();
    tryInDepthTest(TestType::DNS, QString(), note);
    tryInDepthTest(TestType::NetInfo, QString(), note);

    const QVector<TestDestination> destinations = testDestinations;
    for (const TestDestination &destination : destinations) {
        const QString ip = destination.second;
        tryInDepthTest(TestType::Traceroute, ip, note);
        tryInDepthTest(TestType::UDPPing, QStringLiteral("%1 %2").arg(ip).arg(5061), note);
        tryInDepthTest(TestType::UDPPing, QStringLiteral("%1 %2").arg(ip).arg(69), note);
        tryInDepthTest(TestType::ICMPPing, ip, note);
        tryInDepthTest(TestType::SipAlg, ip, note);
        tryInDepthTest(TestType::TCP, QStringLiteral("%1 80").arg(ip), note);
        tryInDepthTest(TestType::TCP, QStringLiteral("%1 443").arg(ip), note);
        tryInDepthTest(TestType::TCP, QStringLiteral("%1 1443").arg(ip), note);
    }

    // The NAT tests measure the probe's own router, so one destination each
    // is enough; which one varies from cycle to cycle.
    if (!destinations.isEmpty()) {
        auto anyDestination = [&destinations] {
            return destinations.at(int(QDateTime::currentMSecsSinceEpoch() % destinations.size()))
                .second;
        };
        tryInDepthTest(TestType::NatBindingStress, anyDestination(), note);
        tryInDepthTest(TestType::NatBindingTimeout, anyDestination(), note);
    }

    const QVector<TestDestination> heavyDestinations = testDestinations;
    for (const TestDestination &destination : heavyDestinations) {
        tryInDepthTest(TestType::UDPStream, QStringLiteral("%1 %2").arg(destination.second, "5"),
                       note);
        tryInDepthTest(TestType::Bandwidth, destination.second, note);
    }

    startInDepthCheckTimer();
}

void Zelk::tryInDepthTest(QString type, QString args, QString testNote)
{
    const QString lastSuccessKey =
        QStringLiteral("internal_use/last_success/%1 %2").arg(type, args);
    bool due = !isTestEnqueuedOrRunning(type, args);
    if (due && settings->contains(lastSuccessKey)) {
        const QDateTime lastSuccess = settings->value(lastSuccessKey).toDateTime();
        due = !(QDateTime::currentDateTime() < lastSuccess.addDays(inDepthSuccessMemoryDays));
    }
    if (!due) {
        qDebug() << "Already enqueued or not time yet.";
        return;
    }
    enqueueNewTestRequest(type, args, testNote, QJsonObject(), 2, RequestOrigin::InDepth);
}

bool Zelk::scheduleCommandWithPeriod(CommandRequest &r)
{
    if (r.getPeriod() <= 0)
        return true;
    if (scheduledTests.contains(r.getId())) {
        qDebug() << "Test is already running";
        return true;
    }
    if (enqueueTestRequest(r).isNull()) {
        qDebug() << "Error executing scheduled test" << r.getId() << r.description();
        return false;
    }

    const int interval = qMax(r.getPeriod(), minimumScheduledIntervalS);
    QSharedPointer<ScheduledTest> scheduled(new ScheduledTest(r));
    scheduledTests.insert(r.getId(), scheduled);
    connect(scheduled.data(), &ScheduledTest::timeToRunTest, this, &Zelk::runScheduledTest);
    scheduled->start(interval);
    return true;
}

void Zelk::runScheduledTest()
{
    auto *scheduled = qobject_cast<ScheduledTest *>(sender());
    if (!scheduled)
        return;
    const CommandRequest request = scheduled->getRequest();

    if (engagedKillSwitches.isEmpty()) {
        qDebug() << "Timer running";
        CommandRequest repetition = request;
        repetition.setId(QString());
        if (enqueueTestRequest(repetition).isNull())
            qDebug() << "Error executing scheduled test" << request.getId()
                     << request.description();
    }

    if (QDateTime::currentDateTimeUtc() < request.getDateEnd() &&
        scheduledTests.contains(request.getId()))
        return;
    qDebug() << "Halting test timer for" << request.getId() << request.description()
             << request.getTestCode();
    scheduled->stop();
}
