#pragma once

#include <QProcess>
#include <QString>

#include <sched.h>

// Moves the calling process into a network namespace of its own with only
// loopback up, where whatever is sent to silentAddress is dropped without an
// answer: a peer that swallows echoes and connection attempts alike. Call it
// before any thread starts, so that every later socket, lookup thread and
// child process lives there. False when a step fails.
inline bool enterSilentNetwork(const QString &silentAddress)
{
    return ::unshare(CLONE_NEWNET) == 0 &&
           QProcess::execute("ip", {"link", "set", "lo", "up"}) == 0 &&
           QProcess::execute("nft", {"add table ip hp"}) == 0 &&
           QProcess::execute("nft",
                             {"add chain ip hp in { type filter hook input priority 0 ; }"}) == 0 &&
           QProcess::execute("nft", {"add rule ip hp in ip daddr " + silentAddress + " drop"}) == 0;
}
