#pragma once

#include "platform/icmpecho.h"

#include <QObject>

#include <memory>

// Winsock first, then the IP Helper headers that need its types.
#include <winsock2.h>

#include <iphlpapi.h>

#include <icmpapi.h>

namespace Platform {

// Echoes through the system's ICMP service, which needs no privilege and
// matches every answer to its request itself. One handle serves any number
// of threads, each blocked in its own IcmpSendEcho2 call. Asynchronous echoes
// block in a small pool of threads shared by every handle, so that a test to
// a silent host cannot have a thread for each of its fifty outstanding echoes.
class WindowsIcmpEcho : public IcmpEcho
{
public:
    explicit WindowsIcmpEcho(HANDLE handle);
    ~WindowsIcmpEcho() override;

    Mode mode() const override { return Mode::Automatic; }
    bool echo(const QHostAddress &destination, int ttl, uint32_t timeoutMs, Reply *reply,
              int *error) override;
    void send(const QHostAddress &destination, int ttl, uint32_t timeoutMs,
              Completion done) override;

    // Threads the asynchronous echoes of all handles may block at once.
    static constexpr int maxEchoThreads = 8;

private:
    const HANDLE handle;
    // Lives on the sending thread; completions are delivered through it.
    std::unique_ptr<QObject> receiver;
};

} // namespace Platform
