#include "streampacket.h"

#include <QtEndian>

#include <algorithm>
#include <cstring>

StreamPacket StreamPacket::make(quint16 type, quint16 sequence)
{
    StreamPacket packet;
    qToLittleEndian<quint16>(magicValue, packet.bytes.data());
    qToLittleEndian<quint16>(sequence, packet.bytes.data() + 2);
    qToLittleEndian<quint16>(type, packet.bytes.data() + 4);
    return packet;
}

StreamPacket StreamPacket::report(qint32 upstreamReceived, quint32 upstreamJitterMicros)
{
    StreamPacket packet = make(Report, 0);
    qToLittleEndian<qint32>(upstreamReceived, packet.bytes.data() + upstreamReceivedOffset);
    qToLittleEndian<quint32>(upstreamJitterMicros, packet.bytes.data() + upstreamJitterOffset);
    return packet;
}

std::optional<StreamPacket> StreamPacket::fromDatagram(const QByteArray &datagram)
{
    if (datagram.size() != size)
        return std::nullopt;
    StreamPacket packet;
    std::memcpy(packet.bytes.data(), datagram.constData(), size);
    return packet;
}

QByteArray StreamPacket::toDatagram() const
{
    return QByteArray(reinterpret_cast<const char *>(bytes.data()), size);
}

quint16 StreamPacket::magic() const
{
    return qFromLittleEndian<quint16>(bytes.data());
}

quint16 StreamPacket::sequence() const
{
    return qFromLittleEndian<quint16>(bytes.data() + 2);
}

quint16 StreamPacket::type() const
{
    return qFromLittleEndian<quint16>(bytes.data() + 4);
}

qint32 StreamPacket::upstreamReceived() const
{
    return qFromLittleEndian<qint32>(bytes.data() + upstreamReceivedOffset);
}

quint32 StreamPacket::upstreamJitterMicros() const
{
    return qFromLittleEndian<quint32>(bytes.data() + upstreamJitterOffset);
}

void StreamPacket::setPayload(const QByteArray &payload)
{
    const int length = std::min<int>(payload.size(), size - payloadOffset);
    std::memcpy(bytes.data() + payloadOffset, payload.constData(), size_t(length));
}
