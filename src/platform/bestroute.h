#pragma once

#include <QHostAddress>

namespace Platform {

// Route types as the IP forwarding table describes them: only an indirect
// route leads through a gateway.
enum class ForwardType { Other = 1, Invalid = 2, Direct = 3, Indirect = 4 };

struct BestRoute
{
    // 0 on success, else the system's error number.
    int error = 0;
    ForwardType forwardType = ForwardType::Invalid;
    // The gateway for an indirect route, the destination itself otherwise.
    QHostAddress nextHop;
    int interfaceIndex = 0;
};

// The route the kernel would choose towards an IPv4 destination. Sends
// nothing.
BestRoute getBestRoute(const QHostAddress &destination);

} // namespace Platform
