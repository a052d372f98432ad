// A datagram on the UDP ping socket.
#include "fuzzsupport.h"
#include "nettests/udpping/udppingdatagram.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const auto reply = UDPPingDatagram::decode(reinterpret_cast<const char *>(data), qint64(size));
    if (reply && reply->encode() != FuzzSupport::bytes(data, size))
        __builtin_trap();
    return 0;
}
