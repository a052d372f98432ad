// ICMP ping: run by the long-lived ICMP ping service, not by a test object.
// Until the ICMP family lands, the handler fails like a test that cannot start.
#include "engine/testcatalogue.h"
#include "engine/zelk.h"
#include "nettests/portpool.h"

int Zelk::pendingICMPPings() const
{
    return 0;
}

bool Zelk::handleICMPPing(QUuid testCode, QHostInfo destination)
{
    QHostAddress address;
    if (!destinationAddress(testCode, destination, &address))
        return false;
    return refuseUnavailableType(testCode, "ICMP ping");
}

void Zelk::handleICMPPingFinished(QUuid testCode, uint16_t identifier, QJsonObject logData)
{
    icmpIdentifiers->releasePort(identifier);
    handleTestFinished(testCode, ResultName::ICMPPing, logData);
}
