#include "platform/bestroute.h"

// Winsock first: the IP Helper headers need its types.
#include <winsock2.h>

#include <iphlpapi.h>

namespace Platform {

BestRoute getBestRoute(const QHostAddress &destination)
{
    BestRoute best;
    bool isIPv4 = false;
    const quint32 target = destination.toIPv4Address(&isIPv4);
    if (!isIPv4) {
        best.error = ERROR_INVALID_PARAMETER;
        return best;
    }
    MIB_IPFORWARDROW row{};
    best.error = int(GetBestRoute(htonl(target), 0, &row));
    if (best.error != NO_ERROR)
        return best;
    best.forwardType = ForwardType(row.dwForwardType);
    best.nextHop = QHostAddress(ntohl(row.dwForwardNextHop));
    best.interfaceIndex = int(row.dwForwardIfIndex);
    return best;
}

} // namespace Platform
