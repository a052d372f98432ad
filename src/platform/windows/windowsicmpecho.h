#pragma once

#include "platform/icmpecho.h"

// Winsock first, then the IP Helper headers that need its types.
#include <winsock2.h>

#include <iphlpapi.h>

#include <icmpapi.h>

namespace Platform {

// Echoes through the system's ICMP service, which needs no privilege and
// matches every answer to its request itself. One handle serves any number
// of threads, each blocked in its own IcmpSendEcho2 call.
class WindowsIcmpEcho : public IcmpEcho
{
public:
    explicit WindowsIcmpEcho(HANDLE handle);
    ~WindowsIcmpEcho() override;

    Mode mode() const override { return Mode::Automatic; }
    bool echo(const QHostAddress &destination, int ttl, uint32_t timeoutMs, Reply *reply,
              int *error) override;

private:
    const HANDLE handle;
};

} // namespace Platform
