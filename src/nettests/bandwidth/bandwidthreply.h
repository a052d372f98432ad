#pragma once

#include <QByteArray>
#include <QtGlobal>

#include <optional>

// The server's answer to a request: four unsigned 32-bit big-endian fields.
// The letters ACCE accept the phase; any other magic refuses it, so a reply of
// the right size always decodes and the caller asks accepted().
struct BandwidthReply
{
    static constexpr int Size = 16;
    static constexpr quint32 AcceptMagic = 0x41434345; // "ACCE"
    static constexpr quint32 RefuseMagic = 0x52454655; // "REFU", what our server sends

    quint32 magic = AcceptMagic;
    quint32 upstream = 0;   // not 0: the probe uploads during the phase
    quint32 downstream = 0; // the downstream rate granted; the probe ignores it
    quint32 duration = 0;   // seconds the phase lasts

    bool accepted() const { return magic == AcceptMagic; }
    QByteArray encode() const;
    // Nothing for fewer than Size bytes.
    static std::optional<BandwidthReply> decode(const char *data, qsizetype size);
};
