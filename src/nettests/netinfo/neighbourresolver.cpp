#include "neighbourresolver.h"

#include <cerrno>

NeighbourResolver::NeighbourResolver(QObject *parent) : QObject(parent)
{
    pollTimer.setSingleShot(true);
    connect(&pollTimer, &QTimer::timeout, this, &NeighbourResolver::lookAgain);
}

void NeighbourResolver::resolve(const QHostAddress &address, int wait)
{
    neighbour = address;
    waitMs = wait;
    waited.start();
    const Platform::NeighbourLookup known = Platform::knownHardwareAddress(neighbour);
    if (known.hardwareAddress.isEmpty() && known.error == 0)
        Platform::solicitHardwareAddress(neighbour);
    // The first answer, too, comes from the event loop, so that a caller
    // never sees it before resolve() has returned.
    pollTimer.start(0);
}

void NeighbourResolver::lookAgain()
{
    Platform::NeighbourLookup lookup = Platform::knownHardwareAddress(neighbour);
    if (lookup.hardwareAddress.isEmpty() && lookup.error == 0) {
        if (waited.elapsed() < waitMs) {
            pollTimer.start(pollIntervalMs);
            return;
        }
        lookup.error = EHOSTUNREACH;
    }
    emit resolved(lookup);
}
