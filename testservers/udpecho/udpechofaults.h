#pragma once

#include <QString>

#include <optional>

// Ways the UDP echo server can misbehave, so tests see how the probe copes.
// Written on the command line as "drop-every=50,delay=10,duplicate,...".
struct UdpEchoFaults
{
    int dropEvery = 0;      // leave every Nth probe unanswered (0: none)
    int answerFirst = -1;   // answer only the first N probes (-1: all)
    int delayMs = 0;        // answer this much later
    bool duplicate = false; // answer every probe twice
    bool wrongIdentifier = false;
    int junkSize = -1; // send a datagram of this size before each answer (-1: none)

    static std::optional<UdpEchoFaults> parse(const QString &text);
};
