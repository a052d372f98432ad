// The reverse traceroute server's answer for one depth.
#include "fuzzsupport.h"
#include "nettests/reversetraceroute/reversetracerouteanswer.h"

#include <QHostAddress>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const auto answer =
        ReverseTracerouteAnswer::decode(reinterpret_cast<const char *>(data), qsizetype(size));
    if (!answer)
        return 0;
    // The hop keeps the addresses and looks the router's name up by its text.
    (void)QHostAddress(answer->nodeAddress).toString();
    (void)QHostAddress(answer->targetAddress).toString();
    return 0;
}
