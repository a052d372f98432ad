// A body of the test destinations reply.
#include "fuzzsupport.h"
#include "replysteps.h"

#include <QHostAddress>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const auto pairs = ReplySteps::destinations(FuzzSupport::bytes(data, size));
    if (!pairs)
        return 0;
    // The engine's cycles use each "ip" as a test destination.
    for (const auto &pair : *pairs)
        (void)QHostAddress(pair.second).isNull();
    return 0;
}
