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

    // Bytes per second of a window, truncated. Converting a float beyond
    // the integer's range is undefined, and a window the event loop held
    // up, or one a fast link filled, can get there: such a window counts as
    // the highest rate there is, one below the no-sample mark.
    static quint32 windowRate(quint64 windowBytes, float seconds);

    void addUpstreamSample(quint32 bytesPerSecond);
    void addDownstreamSample(quint32 bytesPerSecond);
};
