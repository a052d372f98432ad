// A datagram from the name server while an A and an SRV query wait. The
// query id is taken from the datagram, so that every input gets past it.
#include "fuzzsupport.h"
#include "nettests/dns/dnsmessage.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QByteArray message = FuzzSupport::bytes(data, size);
    const uint16_t id = size >= 2 ? uint16_t(data[0] << 8 | data[1]) : 0;
    (void)DnsMessage::parseResponse(message, id, QStringLiteral("qova.example"), DnsMessage::A);
    (void)DnsMessage::parseResponse(message, id, QStringLiteral("_sip._udp.sip.qova.example"),
                                    DnsMessage::SRV);
    return 0;
}
