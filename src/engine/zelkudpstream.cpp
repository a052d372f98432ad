// UDP stream: the handler that starts a UdpStream test and the slot that takes
// its result.
#include "engine/testcatalogue.h"
#include "engine/zelk.h"
#include "nettests/portpool.h"
#include "nettests/udpstream/udpstream.h"
#include "platform/logtext.h"

#include <QDebug>

#include <limits>

bool Zelk::handleUDPStream(QUuid testCode, QHostInfo destination, QString arg)
{
    QHostAddress address;
    if (!destinationAddress(testCode, destination, &address))
        return false;

    bool converted = false;
    const uint count = arg.toUInt(&converted, 10);
    if (!converted) {
        qDebug().nospace() << "Wrong count '" << qUtf8Printable(LogText::escaped(arg))
                           << " - TestCode:" << ' ' << testCode;
        return false;
    }

    const quint16 identifier = takeIdentifier(udpIdentifiers.get(), testCode, true);
    if (identifier == 0)
        return false;

    // A count beyond int would wrap to a negative or small channel count;
    // kept large, the test refuses it like any other count above its maximum.
    const int channelCount = int(qMin<uint>(count, uint(std::numeric_limits<int>::max())));
    QSharedPointer<UdpStream> test(new UdpStream(testCode, address, identifier, channelCount));
    udpStreamTests[testCode].insert(identifier, test);
    connect(test.data(), &UdpStream::udpStreamFinished, this, &Zelk::handleUDPStreamFinished,
            Qt::DirectConnection);
    if (!test->start()) {
        udpStreamTests.remove(testCode);
        udpIdentifiers->releasePort(identifier);
        return false;
    }
    return true;
}

void Zelk::handleUDPStreamFinished(QUuid testCode, uint16_t identifier, QJsonObject logData)
{
    udpIdentifiers->releasePort(identifier);
    releaseLater(takeEntry(udpStreamTests, testCode, quint16(identifier)));
    handleTestFinished(testCode, ResultName::UDPStream, logData);
}
