// A datagram on the raw ICMP socket while an echo to 192.0.2.1 (identifier
// 0x1234, sequence 7) waits for its answer.
#include "fuzzsupport.h"
#include "platform/icmppacket.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    Platform::IcmpPacket::Answer answer;
    if (Platform::IcmpPacket::matchAnswer(FuzzSupport::bytes(data, size), 0xc0000201, 0x1234, 7,
                                          &answer)) {
        if (answer.type == Platform::IcmpPacket::EchoReply && answer.source != 0xc0000201)
            __builtin_trap();
    }
    return 0;
}
