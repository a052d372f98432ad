#pragma once

#include <QString>

#include <optional>

// Ways the NAT binding server can misbehave, so tests see how the probe
// copes. Written on the command line as "cut-off=20,duplicate,...".
struct NatBindingFaults
{
    int dropEvery = 0;                // leave every Nth request unanswered (0: none)
    int answerFirst = -1;             // answer only the first N requesting sockets (-1: all)
    int delayMs = 0;                  // answer this much later than asked
    bool duplicate = false;           // answer every request twice
    bool wrongIdentifier = false;     // another run's identifier and test code
    bool wrongTestIdentifier = false; // not a NAT binding message at all
    int straggler = -1;  // answer this interval 6 s after it is due, even beyond the cut-off
    int answerSize = 44; // cut or pad the answer to this size
    int cutOff = -1;     // act as a NAT that forgets idle mappings: no answer for intervals >= N

    static std::optional<NatBindingFaults> parse(const QString &text);
};
