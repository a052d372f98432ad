// Traceroute: run by the long-lived traceroute service, not by a test object.
#include "engine/testcatalogue.h"
#include "engine/zelk.h"
#include "nettests/traceroute/iservice.h"

namespace {

constexpr int MaximumHops = 30;

} // namespace

int Zelk::pendingTraceroutes() const
{
    return tracerouteService ? tracerouteService->pendingCount() : 0;
}

bool Zelk::handleTraceroute(QUuid testCode, QHostInfo destination)
{
    QHostAddress address;
    if (!destinationAddress(testCode, destination, &address))
        return false;
    // Only init() creates the service; an engine that was never initialised
    // has nothing to trace with.
    if (!tracerouteService)
        return false;
    tracerouteService->traceHost(testCode, address, MaximumHops);
    return true;
}

void Zelk::handleTracerouteFinished(QUuid testCode, QJsonObject logData)
{
    handleTestFinished(testCode, ResultName::Traceroute, logData);
}
