#pragma once

#include <QByteArray>
#include <QHostAddress>

namespace Platform {

struct NeighbourLookup
{
    // 0 on success, else the system's error number.
    int error = 0;
    QByteArray hardwareAddress;
};

// The hardware address of an IPv4 neighbour on a directly attached network.
// When the kernel does not know it yet, it is made to resolve it and the
// answer is awaited for at most waitMs milliseconds; this blocks the caller.
NeighbourLookup resolveHardwareAddress(const QHostAddress &neighbour, int waitMs = 3000);

} // namespace Platform
