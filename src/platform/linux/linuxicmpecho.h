#pragma once

#include "platform/icmpecho.h"

#include <atomic>
#include <memory>

namespace Platform {

class LinuxIcmpEchoSocket;

// Every blocking echo opens a socket of its own, so that concurrent echoes never read
// each other's answers from a shared queue. A ping socket gets its own echo
// identifier from the kernel, which then delivers only that socket's replies
// and errors. A raw socket sees every ICMP message of the namespace, so the
// answer is recognised by identifier and sequence number, for router errors
// in the copy of our request that the error message quotes. Asynchronous
// echoes share one socket of the handle, read by the event loop.
class LinuxIcmpEcho : public IcmpEcho
{
public:
    LinuxIcmpEcho(Mode mode, uint16_t identifier);
    ~LinuxIcmpEcho() override;

    Mode mode() const override { return socketMode; }
    bool echo(const QHostAddress &destination, int ttl, uint32_t timeoutMs, Reply *reply,
              int *error) override;
    void send(const QHostAddress &destination, int ttl, uint32_t timeoutMs,
              Completion done) override;

private:
    bool rawEcho(int fd, uint32_t destination, uint16_t sequence, uint32_t timeoutMs, Reply *reply,
                 int *error);
    bool datagramEcho(int fd, uint32_t destination, uint16_t sequence, uint32_t timeoutMs,
                      Reply *reply, int *error);

    const Mode socketMode;
    const uint16_t identifier;
    std::atomic<uint16_t> nextSequence{1};
    std::unique_ptr<LinuxIcmpEchoSocket> asyncSocket;
};

} // namespace Platform
