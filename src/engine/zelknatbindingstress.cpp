// NAT binding stress. Until its test class lands, the handler fails like a
// test that cannot start.
#include "engine/testcatalogue.h"
#include "engine/zelk.h"
#include "nettests/portpool.h"

bool Zelk::handleNatBindingStress(QUuid testCode, QHostInfo destination)
{
    QHostAddress address;
    if (!destinationAddress(testCode, destination, &address))
        return false;
    return refuseUnavailableType(testCode, "NAT binding stress");
}

void Zelk::handleNatBindingStressFinished(QUuid testCode, uint16_t identifier, QJsonObject logData)
{
    natIdentifiers->releasePort(identifier);
    releaseLater(takeEntry(natBindingStressTests, testCode, quint16(identifier)));
    handleTestFinished(testCode, ResultName::NatBindingStress, logData);
}
