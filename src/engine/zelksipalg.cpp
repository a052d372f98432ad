// SIP ALG detection. Until its test class lands, the handler fails like a test
// that cannot start.
#include "engine/testcatalogue.h"
#include "engine/zelk.h"

bool Zelk::handleSipAlg(QUuid testCode, QHostInfo destination)
{
    QHostAddress address;
    if (!destinationAddress(testCode, destination, &address))
        return false;
    return refuseUnavailableType(testCode, "SIP ALG");
}

void Zelk::handleSipAlgFinished(QUuid testCode, QUuid branchID, QJsonObject logData)
{
    releaseLater(takeEntry(sipAlgTests, testCode, branchID));
    handleTestFinished(testCode, ResultName::SipAlg, logData);
}
