// A datagram on a UDP stream channel: stream, control or report packet.
#include "fuzzsupport.h"
#include "nettests/udpstream/streamjitter.h"
#include "nettests/udpstream/streampacket.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QByteArray datagram = FuzzSupport::bytes(data, size);
    const auto packet = StreamPacket::fromDatagram(datagram);
    if (!packet)
        return 0;
    if (packet->toDatagram() != datagram)
        __builtin_trap();
    switch (packet->type()) {
    case StreamPacket::Report:
        (void)(double(packet->upstreamJitterMicros()) / 1000.0);
        (void)packet->upstreamReceived();
        break;
    default: {
        // Arrivals keyed by the sequence the peer chose, as a channel logs them.
        QMap<quint16, qint64> arrivals{{0, 0}, {packet->sequence(), 20}, {1000, 20000}};
        (void)interArrivalJitter(arrivals);
        break;
    }
    }
    return 0;
}
