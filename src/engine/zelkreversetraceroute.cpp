// Reverse traceroute. Until its test class lands, the handler fails like a
// test that cannot start.
#include "engine/testcatalogue.h"
#include "engine/zelk.h"

bool Zelk::handleReverseTraceroute(QUuid testCode, QHostInfo destination)
{
    QHostAddress address;
    if (!destinationAddress(testCode, destination, &address))
        return false;
    return refuseUnavailableType(testCode, "reverse traceroute");
}

void Zelk::handleReverseTracerouteFinished(QUuid testCode, QJsonObject logData)
{
    handleTestFinished(testCode, ResultName::ReverseTraceroute, logData);
    releaseLater(reverseTracerouteTests.take(testCode));
}
