// A datagram on the NAT binding timeout or stress socket.
#include "fuzzsupport.h"
#include "nettests/natbinding/natbindingmessage.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const auto message =
        NatBindingMessage::decode(reinterpret_cast<const char *>(data), qint64(size));
    if (!message)
        return 0;
    (void)message->belongsTo(
        QUuid::fromString(QStringLiteral("{6f1c2d3e-4b5a-4c7d-8e9f-a0b1c2d3e4f5}")), 7);
    // What decodes encodes back to a message that decodes the same.
    const QByteArray again = message->encode();
    const auto twice = NatBindingMessage::decode(again.constData(), again.size());
    if (again.size() != NatBindingMessage::Size || !twice || !(*twice == *message))
        __builtin_trap();
    return 0;
}
