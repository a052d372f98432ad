// A whole body of the control channel's poll reply, read as the engine reads
// it before it acts on the items.
#include "engine/pollreply.h"
#include "fuzzsupport.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const PollReply reply = PollReply::fromBody(FuzzSupport::bytes(data, size));
    if (!reply.isReadable())
        return 0;
    int valid = 0;
    for (const PollReply::Item &item : reply.items()) {
        if (!item.request.isValid())
            continue;
        ++valid;
        (void)item.request.description();
    }
    // Every valid item's id is kept, also of the items left for later polls.
    if (reply.returnedIds().size() != valid)
        __builtin_trap();
    return 0;
}
