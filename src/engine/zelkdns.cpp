// DNS. Until its test class lands, the handler fails like a test that cannot
// start.
#include "engine/testcatalogue.h"
#include "engine/zelk.h"

bool Zelk::handleDNS(QUuid testCode, QJsonObject testParameters)
{
    Q_UNUSED(testParameters)
    return refuseUnavailableType(testCode, "DNS");
}

void Zelk::handleDNSFinished(QUuid testCode, QJsonObject testData)
{
    handleTestFinished(testCode, ResultName::DNS, testData);
    releaseLater(dnsTests.take(testCode));
}
