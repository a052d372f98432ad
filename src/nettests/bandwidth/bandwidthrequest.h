#pragma once

#include <QByteArray>
#include <QtGlobal>

#include <optional>

// What the probe asks of the bandwidth server at the start of each phase:
// four unsigned 32-bit big-endian fields, the first the letters REQU.
struct BandwidthRequest
{
    static constexpr int Size = 16;
    static constexpr quint32 Magic = 0x52455155; // "REQU"

    quint32 upstreamRate = 0;   // bits per second the probe will send, 0 for none
    quint32 downstreamRate = 0; // bits per second the probe wants to receive, 0 for none
    quint32 duration = 0;       // seconds asked for

    QByteArray encode() const;
    // Nothing for fewer than Size bytes or another magic.
    static std::optional<BandwidthRequest> decode(const char *data, qsizetype size);
};
