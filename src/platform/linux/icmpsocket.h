#pragma once

#include "platform/icmpecho.h"

#include <cstdint>

namespace Platform {

// What the blocking and the event-driven echoes of the Linux layer share: how
// an ICMP socket is opened and set up, and how one answer is read from it.
namespace IcmpSocket {

// A raw or a ping socket, close-on-exec; -1 with errno when not allowed.
int open(IcmpEcho::Mode mode, bool nonBlocking = false);

// Time to live (low 8 bits), the don't-fragment flag, and what the socket
// kind needs to see router errors: a type filter on a raw socket, the error
// queue on a ping socket.
bool configure(int fd, IcmpEcho::Mode mode, int ttl);
bool setTimeToLive(int fd, int ttl);

IcmpEcho::ReplyKind kindOf(uint8_t type);

// One entry of a ping socket's error queue.
enum class QueuedError { None, RouterAnswer, LocalError };
struct ErrorEntry
{
    uint16_t sequence = 0;    // of the request the entry is about
    bool hasSequence = false; // the queued copy of the request was long enough
    QHostAddress router;      // RouterAnswer: who answered
    IcmpEcho::ReplyKind kind = IcmpEcho::ReplyKind::OtherError;
    int error = 0; // LocalError: the errno the kernel queued
};
// Reads one entry without waiting; None when the queue is empty or the
// entry carries nothing of an echo.
QueuedError readErrorQueue(int fd, ErrorEntry *entry);

} // namespace IcmpSocket
} // namespace Platform
