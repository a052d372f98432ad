// UDP ping: the handler that starts a UDPPing test and the slot that takes its
// result.
#include "engine/testcatalogue.h"
#include "engine/zelk.h"
#include "nettests/portpool.h"
#include "nettests/udpping/udpping.h"
#include "platform/logtext.h"

#include <QDebug>

namespace {

// The provider's UDP echo service listens here unless the request names a port.
constexpr quint16 DefaultEchoPort = 5061;
constexpr int ProbeCount = 250;
constexpr int SendInterval = 20; // ms
constexpr int FinalWait = 5000;  // ms

} // namespace

bool Zelk::handleUDPPing(QUuid testCode, QHostInfo destination, QString arg)
{
    QHostAddress address;
    if (!destinationAddress(testCode, destination, &address))
        return false;

    quint16 port = DefaultEchoPort;
    if (arg.isEmpty()) {
        qDebug().nospace() << "No port specified for UDP ping, using default (" << DefaultEchoPort
                           << ")";
    } else {
        bool converted = false;
        port = arg.toUShort(&converted, 10);
        if (!converted || port == 0) {
            qWarning().nospace() << "Error: Could not convert port '"
                                 << qUtf8Printable(LogText::escaped(arg)) << "' - TestCode:" << ' '
                                 << testCode;
            return false;
        }
    }

    const quint16 identifier = takeIdentifier(udpIdentifiers.get(), testCode, true);
    if (identifier == 0)
        return false;

    QSharedPointer<UDPPing> test(
        new UDPPing(testCode, address, port, ProbeCount, SendInterval, identifier, FinalWait));
    udpPingTests[testCode].insert(identifier, test);
    connect(test.data(), &UDPPing::udpPingFinished, this, &Zelk::handleUDPPingFinished,
            Qt::DirectConnection);
    if (!test->start()) {
        // A test that never started never finishes: its identifier would
        // otherwise stay taken for the life of the process.
        udpPingTests.remove(testCode);
        udpIdentifiers->releasePort(identifier);
        return false;
    }
    return true;
}

void Zelk::handleUDPPingFinished(QUuid testCode, uint16_t identifier, QJsonObject logData)
{
    udpIdentifiers->releasePort(identifier);
    releaseLater(takeEntry(udpPingTests, testCode, quint16(identifier)));
    handleTestFinished(testCode, ResultName::UDPPing, logData);
}
