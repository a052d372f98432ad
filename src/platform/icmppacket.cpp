#include "platform/icmppacket.h"

namespace Platform {
namespace IcmpPacket {

namespace {

constexpr int icmpHeaderSize = 8;
constexpr int minimumIpHeaderSize = 20;
constexpr uint8_t protocolIcmp = 1;

uint16_t read16(const QByteArray &bytes, int offset)
{
    return uint16_t((uint8_t(bytes[offset]) << 8) | uint8_t(bytes[offset + 1]));
}

uint32_t read32(const QByteArray &bytes, int offset)
{
    return (uint32_t(read16(bytes, offset)) << 16) | read16(bytes, offset + 2);
}

// Size of the IPv4 header at offset, or 0 when there is none to trust.
int ipHeaderSize(const QByteArray &bytes, int offset)
{
    if (bytes.size() - offset < minimumIpHeaderSize)
        return 0;
    const uint8_t versionAndLength = uint8_t(bytes[offset]);
    const int size = (versionAndLength & 0x0f) * 4;
    if ((versionAndLength >> 4) != 4 || size < minimumIpHeaderSize || bytes.size() - offset < size)
        return 0;
    return size;
}

} // namespace

uint16_t checksum(const char *data, int size)
{
    uint32_t sum = 0;
    for (int i = 0; i + 1 < size; i += 2)
        sum += (uint32_t(uint8_t(data[i])) << 8) | uint8_t(data[i + 1]);
    if (size % 2)
        sum += uint32_t(uint8_t(data[size - 1])) << 8;
    while (sum >> 16)
        sum = (sum & 0xffff) + (sum >> 16);
    return uint16_t(~sum);
}

QByteArray echoRequest(uint16_t identifier, uint16_t sequence, const QByteArray &data)
{
    QByteArray packet(icmpHeaderSize, '\0');
    packet[0] = char(EchoRequest);
    packet[4] = char(identifier >> 8);
    packet[5] = char(identifier & 0xff);
    packet[6] = char(sequence >> 8);
    packet[7] = char(sequence & 0xff);
    packet += data;
    const uint16_t sum = checksum(packet.constData(), packet.size());
    packet[2] = char(sum >> 8);
    packet[3] = char(sum & 0xff);
    return packet;
}

bool matchAnswer(const QByteArray &datagram, uint32_t destination, uint16_t identifier,
                 uint16_t sequence, Answer *answer)
{
    const int outer = ipHeaderSize(datagram, 0);
    if (!outer || uint8_t(datagram[9]) != protocolIcmp || datagram.size() - outer < icmpHeaderSize)
        return false;
    const uint32_t source = read32(datagram, 12);
    const uint8_t type = uint8_t(datagram[outer]);

    if (type == EchoReply) {
        if (source != destination || read16(datagram, outer + 4) != identifier ||
            read16(datagram, outer + 6) != sequence)
            return false;
    } else if (type == DestinationUnreachable || type == SourceQuench || type == TimeExceeded ||
               type == ParameterProblem) {
        // The error quotes our request's IP header and at least the first 8
        // bytes after it, which hold the echo's identifier and sequence.
        const int quoted = outer + icmpHeaderSize;
        const int quotedHeader = ipHeaderSize(datagram, quoted);
        if (!quotedHeader || datagram.size() - quoted - quotedHeader < icmpHeaderSize)
            return false;
        const int quotedIcmp = quoted + quotedHeader;
        if (uint8_t(datagram[quoted + 9]) != protocolIcmp ||
            read32(datagram, quoted + 16) != destination ||
            uint8_t(datagram[quotedIcmp]) != EchoRequest ||
            read16(datagram, quotedIcmp + 4) != identifier ||
            read16(datagram, quotedIcmp + 6) != sequence)
            return false;
    } else {
        return false;
    }
    answer->source = source;
    answer->type = type;
    return true;
}

} // namespace IcmpPacket
} // namespace Platform
