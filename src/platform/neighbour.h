#pragma once

#include <QByteArray>
#include <QHostAddress>

namespace Platform {

struct NeighbourLookup
{
    // 0 on success, else the system's error number.
    int error = 0;
    // Empty while the neighbour is not (yet) resolved.
    QByteArray hardwareAddress;
};

// What the system knows now of an IPv4 neighbour's hardware address on a
// directly attached network. Never waits.
NeighbourLookup knownHardwareAddress(const QHostAddress &neighbour);

// Makes the system resolve the neighbour's hardware address (its ARP
// requests). Never waits: the answer shows in knownHardwareAddress.
void solicitHardwareAddress(const QHostAddress &neighbour);

} // namespace Platform
