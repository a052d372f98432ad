// UDP stream. Until its test class lands, the handler fails like a test that
// cannot start.
#include "engine/testcatalogue.h"
#include "engine/zelk.h"
#include "nettests/portpool.h"

bool Zelk::handleUDPStream(QUuid testCode, QHostInfo destination, QString arg)
{
    Q_UNUSED(arg)
    QHostAddress address;
    if (!destinationAddress(testCode, destination, &address))
        return false;
    return refuseUnavailableType(testCode, "UDP stream");
}

void Zelk::handleUDPStreamFinished(QUuid testCode, uint16_t identifier, QJsonObject logData)
{
    udpIdentifiers->releasePort(identifier);
    releaseLater(takeEntry(udpStreamTests, testCode, quint16(identifier)));
    handleTestFinished(testCode, ResultName::UDPStream, logData);
}
