#pragma once

#include <QByteArray>

#include <cstdint>

namespace Platform {

// The ICMP messages of an echo, as bytes: building the request and
// recognising the answer to it among everything a raw socket receives. Pure
// functions, no sockets, so that every length check can be tested.
namespace IcmpPacket {

enum Type : uint8_t {
    EchoReply = 0,
    DestinationUnreachable = 3,
    SourceQuench = 4,
    EchoRequest = 8,
    TimeExceeded = 11,
    ParameterProblem = 12,
};

// Echo request with the given identifier, sequence and data, checksum filled.
QByteArray echoRequest(uint16_t identifier, uint16_t sequence, const QByteArray &data);

// The Internet checksum over data.
uint16_t checksum(const char *data, int size);

struct Answer
{
    uint32_t source = 0; // host order
    uint8_t type = 0;
};

// Recognises, in one IPv4 datagram as a raw ICMP socket delivers it (IP
// header included), the answer to our echo request (identifier, sequence) to
// destination (host order): the destination's echo reply, or an error message
// from anywhere whose quoted datagram is our request to that destination.
// Returns false for anything else, including every truncated datagram.
bool matchAnswer(const QByteArray &datagram, uint32_t destination, uint16_t identifier,
                 uint16_t sequence, Answer *answer);

} // namespace IcmpPacket
} // namespace Platform
