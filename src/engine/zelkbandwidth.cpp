// Bandwidth. Until its test class lands, the handler fails like a test that
// cannot start.
#include "engine/testcatalogue.h"
#include "engine/zelk.h"

bool Zelk::handleBandwidth(QUuid testCode, QHostInfo destination)
{
    QHostAddress address;
    if (!destinationAddress(testCode, destination, &address))
        return false;
    return refuseUnavailableType(testCode, "bandwidth");
}

void Zelk::handleBandwidthFinished(QUuid testCode, QJsonObject logData, bool success)
{
    releaseLater(bandwidthTests.take(testCode));
    handleTestFinished(testCode, ResultName::Bandwidth, logData, success);
}
