#pragma once

#include <QByteArray>
#include <QMetaType>
#include <QtGlobal>

#include <array>
#include <optional>

// One datagram of the stream protocol, shared by the probe and the stream
// server. Every datagram in either direction is exactly 172 bytes with
// little-endian integers; see docs/udpstream.md for the layout.
class StreamPacket
{
public:
    static constexpr int size = 172;
    static constexpr quint16 magicValue = 0x2222;
    static constexpr int payloadOffset = 6;
    static constexpr int upstreamReceivedOffset = 30;
    static constexpr int upstreamJitterOffset = 34;

    enum Type : quint16 { Stream = 0, Control = 1, Report = 2 };

    // All 172 bytes zero, magic included.
    StreamPacket() = default;

    static StreamPacket make(quint16 type, quint16 sequence);
    static StreamPacket report(qint32 upstreamReceived, quint32 upstreamJitterMicros);
    // Nothing unless the datagram has exactly the packet's size.
    static std::optional<StreamPacket> fromDatagram(const QByteArray &datagram);

    QByteArray toDatagram() const;

    quint16 magic() const;
    quint16 sequence() const;
    quint16 type() const;
    qint32 upstreamReceived() const;
    quint32 upstreamJitterMicros() const;

    // Copies up to the payload's 166 bytes after the header.
    void setPayload(const QByteArray &payload);

    bool operator==(const StreamPacket &other) const { return bytes == other.bytes; }

private:
    std::array<uchar, size> bytes{};
};

Q_DECLARE_METATYPE(StreamPacket)
