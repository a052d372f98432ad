#include "nettests/icmpping/winapiservice.h"

namespace ICMPPing {

WinAPIService::WinAPIService(QObject *parent)
    : WinAPIService(Platform::IcmpEcho::open(), Parameters(), parent)
{
}

WinAPIService::WinAPIService(Platform::IcmpHandle icmpHandle, Parameters parameters,
                             QObject *parent)
    : IService(parent), icmpHandle(std::move(icmpHandle)), parameters(parameters)
{
}

bool WinAPIService::ping(QUuid testCode, QHostAddress destination, uint16_t identifier)
{
    auto test = std::make_shared<WinAPITest>(icmpHandle, destination, parameters.probeCount,
                                             parameters.interval, parameters.timeout,
                                             parameters.ttl, testCode, identifier);
    tests[testCode][identifier] = test;
    connect(test.get(), &WinAPITest::icmpPingFinished, this, &WinAPIService::handlePingFinished);
    const bool started = test->start();
    if (!started)
        tests.remove(testCode);
    return started;
}

int WinAPIService::pendingCount()
{
    return tests.size();
}

void WinAPIService::handlePingFinished(QUuid testCode, uint16_t identifier, QJsonObject logData)
{
    // Keep the test alive until its signal has returned; it goes with this
    // scope.
    std::shared_ptr<WinAPITest> finished;
    auto entry = tests.find(testCode);
    if (entry != tests.end()) {
        finished = entry->take(identifier);
        if (entry->isEmpty())
            tests.erase(entry);
    }
    emit pingFinished(testCode, identifier, logData);
}

} // namespace ICMPPing
