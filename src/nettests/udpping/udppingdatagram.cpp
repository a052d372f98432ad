#include "udppingdatagram.h"

#include <QtEndian>

QByteArray UDPPingDatagram::encode() const
{
    QByteArray bytes(Size, '\0');
    qToLittleEndian<quint16>(identifier, bytes.data());
    qToLittleEndian<quint32>(sequence, bytes.data() + 2);
    return bytes;
}

std::optional<UDPPingDatagram> UDPPingDatagram::decode(const char *data, qint64 length)
{
    if (!data || length != Size)
        return std::nullopt;
    UDPPingDatagram datagram;
    datagram.identifier = qFromLittleEndian<quint16>(data);
    datagram.sequence = qFromLittleEndian<quint32>(data + 2);
    return datagram;
}
