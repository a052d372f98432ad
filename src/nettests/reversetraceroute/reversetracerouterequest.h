#pragma once

#include <QByteArray>
#include <QtGlobal>

#include <optional>

// The probe's question on one connection: "which router is at this depth on
// your way back to me?" Seven bytes: 0x33 0x33, the depth, four zero bytes.
struct ReverseTracerouteRequest
{
    static constexpr int Size = 7;
    static constexpr quint16 Magic = 0x3333;

    quint8 depth = 0;

    QByteArray encode() const;
    // Nothing for fewer than Size bytes or another magic.
    static std::optional<ReverseTracerouteRequest> decode(const char *data, qsizetype size);
};
