#include "platform/truncateddatagram.h"

#include <QUdpSocket>

namespace Platform {

qint64 readTruncatedDatagram(QUdpSocket &socket, char *buffer, qint64 size)
{
    // No look at the size first: that would take a pending port-unreachable
    // error off the socket before the read could report it.
    return socket.readDatagram(buffer, size);
}

} // namespace Platform
