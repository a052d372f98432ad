#include "nettests/traceroute/winapiservice.h"

#include <QtDebug>

namespace Traceroute {

WinAPIService::WinAPIService(QObject *parent)
    : WinAPIService(Platform::IcmpEcho::open(), Parameters(), parent)
{
}

WinAPIService::WinAPIService(Platform::IcmpHandle icmpHandle, Parameters parameters,
                             QObject *parent)
    : IService(parent), probeTimer(new QTimer(this)), icmpHandle(std::move(icmpHandle)),
      parameters(parameters)
{
    if (!this->icmpHandle)
        qDebug() << "Failed to create ICMP HANDLE! Traceroute test will not work!";
    // Probes of a trace leave at an even spacing, like every other paced
    // sender; a coarse timer would let them drift by up to 5 %.
    probeTimer->setTimerType(Qt::PreciseTimer);
    probeTimer->setInterval(parameters.probeSpacing);
    connect(probeTimer, &QTimer::timeout, this, &WinAPIService::sendProbe);
    qDebug() << "Initialized Traceroute Service for WinAPI probes.";
}

void WinAPIService::traceHost(QUuid testCode, QHostAddress destination, int maxHops)
{
    auto test = std::make_shared<WinAPITest>(icmpHandle, destination, maxHops, parameters.timeout,
                                             testCode);
    // A second trace to the same destination replaces the first, which then
    // never reports.
    tests.insert(destination.toString(), test);
    connect(test.get(), &WinAPITest::tracerouteFinished, this,
            &WinAPIService::handleTracerouteFinished);
    if (!probeTimer->isActive())
        probeTimer->start();
}

int WinAPIService::pendingCount()
{
    return tests.size();
}

void WinAPIService::sendProbe()
{
    // A trace may finish, and leave the map, while its probe is being sent.
    const auto running = tests.values();
    for (const auto &test : running)
        test->sendNextProbe();
}

void WinAPIService::handleTracerouteFinished(QHostAddress host)
{
    const QString key = host.toString();
    if (!tests.contains(key)) {
        qWarning().noquote() << "Trying to stop a traceroute but it is not running:" << key;
        return;
    }
    const std::shared_ptr<WinAPITest> test = tests.take(key);
    QJsonObject data;
    test->buildResult(data);
    emit tracerouteFinished(test->code(), data);
    qDebug().noquote() << test->tracerouteText();
    qDebug().noquote() << "Removing traceroute map entry for" << key;
    if (tests.isEmpty())
        probeTimer->stop();
}

} // namespace Traceroute
