#include "platform/truncateddatagram.h"

#include <QUdpSocket>

namespace Platform {

qint64 readTruncatedDatagram(QUdpSocket &socket, char *buffer, qint64 size)
{
    const qint64 pending = socket.pendingDatagramSize();
    const qint64 length = socket.readDatagram(buffer, size);
    if (length == 0 && pending > size)
        return size;
    return length;
}

} // namespace Platform
