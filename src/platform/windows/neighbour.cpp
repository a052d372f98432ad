#include "platform/neighbour.h"

// Winsock first: the IP Helper headers need its types.
#include <winsock2.h>

#include <iphlpapi.h>

namespace Platform {

// Windows answers from its ARP cache or resolves the neighbour there and then:
// SendARP waits for the reply or for its own time-out, which a caller polling
// for the address simply sees as a slow first look.
NeighbourLookup knownHardwareAddress(const QHostAddress &neighbour)
{
    NeighbourLookup lookup;
    bool isIPv4 = false;
    const quint32 target = neighbour.toIPv4Address(&isIPv4);
    if (!isIPv4) {
        lookup.error = ERROR_INVALID_PARAMETER;
        return lookup;
    }
    ULONG hardware[2] = {};
    ULONG length = 6;
    lookup.error = int(SendARP(htonl(target), 0, hardware, &length));
    if (lookup.error != NO_ERROR)
        return lookup;
    if (length == 0) {
        // Success with no bytes is no address either; say so by an error.
        lookup.error = ERROR_BAD_NET_NAME;
        return lookup;
    }
    lookup.hardwareAddress = QByteArray(reinterpret_cast<const char *>(hardware), int(length));
    return lookup;
}

void solicitHardwareAddress(const QHostAddress &)
{
    // SendARP in knownHardwareAddress already resolves.
}

} // namespace Platform
