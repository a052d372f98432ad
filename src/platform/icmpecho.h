#pragma once

#include <QHostAddress>

#include <cstdint>
#include <functional>
#include <memory>

namespace Platform {

// ICMP echo through the operating system. A handle is opened once and shared.
// Blocking echoes may come from any number of threads at once; asynchronous
// echoes are answered by the event loop of the thread that sends them, without
// a thread of their own. Each echo receives the answer to its own request only.
//
// An answer is whatever ICMP message a host sent back about our request: the
// destination's echo reply, or a router's time-exceeded or unreachable message
// quoting the request. Traceroute depends on the router's answer counting as a
// reply from that router.
class IcmpEcho
{
public:
    // Which kernel socket carries the echoes. Raw sockets need CAP_NET_RAW;
    // ping sockets need the caller's group in net.ipv4.ping_group_range.
    enum class Mode { Automatic, Raw, Datagram };

    // Failure codes. A time-out keeps its own code because callers report it
    // silently, unlike every other error.
    enum ErrorCode : int {
        NoError = 0,
        TimedOut = 11010,
        InvalidDestination = -1, // not an IPv4 address
        InvalidHandle = -2,
        // Any other failure carries the positive errno of the system call
        // that failed, or of the local error the kernel queued for the echo.
    };

    enum class ReplyKind { EchoReply, TimeExceeded, Unreachable, OtherError };

    struct Reply
    {
        QHostAddress address; // who answered
        qint64 rtt = 0;       // milliseconds, truncated: 0 on a fast local link
        ReplyKind kind = ReplyKind::EchoReply;
    };

    // Opens a handle, or returns null when the process may open neither kind
    // of socket. Automatic tries a raw socket first, then a ping socket.
    // Sockets are opened in the network namespace of the thread that sends.
    static std::shared_ptr<IcmpEcho> open(Mode mode = Mode::Automatic);

    virtual ~IcmpEcho() = default;
    virtual Mode mode() const = 0;

    // Sends one echo request with one data byte of value 0 and the
    // don't-fragment flag to an IPv4 destination, and waits up to timeoutMs
    // for the answer. Returns true and fills reply, or false and sets error.
    virtual bool echo(const QHostAddress &destination, int ttl, uint32_t timeoutMs, Reply *reply,
                      int *error) = 0;

    // What an asynchronous echo ends with: answered and the reply, or not
    // and the error, as echo() would have returned them.
    using Completion = std::function<void(bool answered, const Reply &reply, int error)>;

    // The same echo without blocking: done runs exactly once, later, on the
    // event loop of the thread that called. All asynchronous echoes of one
    // handle must come from one thread, and the handle must outlive them: a
    // pending echo of a handle that goes is dropped without its completion.
    virtual void send(const QHostAddress &destination, int ttl, uint32_t timeoutMs,
                      Completion done) = 0;
};

// Shared so that an echo still blocking on a worker thread keeps the handle
// alive even when its service has gone.
using IcmpHandle = std::shared_ptr<IcmpEcho>;

} // namespace Platform
