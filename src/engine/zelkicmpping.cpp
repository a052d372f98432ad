// ICMP ping: run by the long-lived ICMP ping service, not by a test object.
#include "engine/testcatalogue.h"
#include "engine/zelk.h"
#include "nettests/icmpping/iservice.h"
#include "nettests/portpool.h"

#include <QDebug>

int Zelk::pendingICMPPings() const
{
    return icmpPingService ? icmpPingService->pendingCount() : 0;
}

bool Zelk::handleICMPPing(QUuid testCode, QHostInfo destination)
{
    QHostAddress address;
    if (!destinationAddress(testCode, destination, &address))
        return false;
    if (!icmpPingService)
        return false;
    const quint16 identifier = takeIdentifier(icmpIdentifiers.get(), testCode, true);
    if (identifier == 0)
        return false;

    const bool started = icmpPingService->ping(testCode, address, identifier);
    if (!started) {
        qDebug().nospace() << "failed to start ICMP Ping to host "
                           << qUtf8Printable(address.toString()) << " - TestCode:" << ' '
                           << testCode;
        // The service never reports a ping that did not start, so nothing
        // else would give the identifier back.
        icmpIdentifiers->releasePort(identifier);
    }
    return started;
}

void Zelk::handleICMPPingFinished(QUuid testCode, uint16_t identifier, QJsonObject logData)
{
    icmpIdentifiers->releasePort(identifier);
    handleTestFinished(testCode, ResultName::ICMPPing, logData);
}
