// NAT binding timeout. Until its test class lands, the handler fails like a
// test that cannot start.
#include "engine/testcatalogue.h"
#include "engine/zelk.h"
#include "nettests/portpool.h"

bool Zelk::handleNatBindingTimeout(QUuid testCode, QHostInfo destination)
{
    QHostAddress address;
    if (!destinationAddress(testCode, destination, &address))
        return false;
    return refuseUnavailableType(testCode, "NAT binding timeout");
}

void Zelk::handleNatBindingTimeoutFinished(QUuid testCode, uint16_t identifier, QJsonObject logData)
{
    natIdentifiers->releasePort(identifier);
    releaseLater(takeEntry(natBindingTimeoutTests, testCode, quint16(identifier)));
    handleTestFinished(testCode, ResultName::NatBindingTimeout, logData);
}
