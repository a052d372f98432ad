#pragma once

#include <QtGlobal>

class QUdpSocket;

namespace Platform {

// Reads the next datagram into a fixed buffer and returns how many bytes of
// it the buffer holds: a longer datagram is cut at the buffer's end, so its
// wrong size still shows. Linux hands over the part that fits; Winsock
// reports such a datagram as an error with nothing read, so there the
// length comes from the datagram's size. The buffer must be longer than any
// datagram the caller accepts.
qint64 readTruncatedDatagram(QUdpSocket &socket, char *buffer, qint64 size);

} // namespace Platform
