// A body of the test destinations reply, read as the engine reads it.
#include "cloud/testdestinationsreply.h"
#include "engine/destinationscope.h"
#include "fuzzsupport.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    QVector<TestDestinationsReply::Destination> destinations;
    if (!TestDestinationsReply::read(FuzzSupport::bytes(data, size), &destinations)) {
        if (!destinations.isEmpty())
            __builtin_trap();
        return 0;
    }
    // The engine's cycles aim tests at each "ip", and the dispatcher checks
    // its scope before a test starts.
    for (const auto &destination : destinations)
        (void)DestinationScope::localKind(QHostAddress(destination.second));
    return 0;
}
