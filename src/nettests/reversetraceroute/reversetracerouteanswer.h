#pragma once

#include <QByteArray>
#include <QtGlobal>

#include <optional>

// The server's 64-byte answer for one depth. The probe reads three fields:
// the router (offset 12) and the probe's address as the server sees it
// (offset 44), both IPv4 big-endian, and the round trip (offset 56), signed
// 64-bit little-endian, passed on as the server measured it. Our server also
// echoes the magic and the depth in the first three bytes; the rest is zero.
struct ReverseTracerouteAnswer
{
    static constexpr int Size = 64;

    quint8 depth = 0;
    quint32 nodeAddress = 0;
    quint32 targetAddress = 0;
    qint64 roundTrip = -1;

    QByteArray encode() const;
    // Nothing for fewer than Size bytes.
    static std::optional<ReverseTracerouteAnswer> decode(const char *data, qsizetype size);
};
