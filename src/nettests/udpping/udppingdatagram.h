#pragma once

#include <QByteArray>
#include <QtGlobal>

#include <optional>

// The 6-byte UDP ping probe, echoed unchanged by the server:
// identifier (16-bit) then sequence (32-bit), both little-endian.
struct UDPPingDatagram
{
    static constexpr int Size = 6;

    quint16 identifier = 0;
    quint32 sequence = 0;

    QByteArray encode() const;
    // Nothing but exactly Size bytes is a probe or a reply.
    static std::optional<UDPPingDatagram> decode(const char *data, qint64 length);

    bool operator==(const UDPPingDatagram &other) const
    {
        return identifier == other.identifier && sequence == other.sequence;
    }
};
