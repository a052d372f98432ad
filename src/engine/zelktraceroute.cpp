// Traceroute: run by the long-lived traceroute service, not by a test object.
// Until the ICMP family lands, the handler fails like a test that cannot start.
#include "engine/testcatalogue.h"
#include "engine/zelk.h"

void Zelk::createICMPServices() {}

int Zelk::pendingTraceroutes() const
{
    return 0;
}

bool Zelk::handleTraceroute(QUuid testCode, QHostInfo destination)
{
    QHostAddress address;
    if (!destinationAddress(testCode, destination, &address))
        return false;
    return refuseUnavailableType(testCode, "traceroute");
}

void Zelk::handleTracerouteFinished(QUuid testCode, QJsonObject logData)
{
    handleTestFinished(testCode, ResultName::Traceroute, logData);
}
