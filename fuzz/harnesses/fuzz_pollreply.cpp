// A whole body of the control channel's poll reply.
#include "fuzzsupport.h"
#include "replysteps.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const auto requests = ReplySteps::pollRequests(FuzzSupport::bytes(data, size));
    if (!requests)
        return 0;
    for (const CommandRequest &request : *requests) {
        if (request.isValid())
            (void)request.description();
    }
    return 0;
}
