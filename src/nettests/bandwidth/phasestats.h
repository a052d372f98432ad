#pragma once

#include <QtGlobal>

#include <limits>

// What one phase moved, with the lowest and highest one-second window in each
// direction. A minimum still at its starting value means no window was seen.
struct PhaseStats
{
    static constexpr quint32 NoSample = std::numeric_limits<quint32>::max();

    quint64 downstreamBytes = 0;
    quint32 downstreamMinimum = NoSample; // bytes per second
    quint32 downstreamMaximum = 0;
    quint64 upstreamBytes = 0;
    quint32 upstreamMinimum = NoSample;
    quint32 upstreamMaximum = 0;
    // Seconds the server granted this phase: its averages are taken over them.
    quint32 grantedSeconds = 0;

    void addUpstreamSample(quint32 bytesPerSecond);
    void addDownstreamSample(quint32 bytesPerSecond);
};
