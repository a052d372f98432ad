// The bandwidth server's reply to a phase request.
#include "fuzzsupport.h"
#include "nettests/bandwidth/bandwidthreply.h"

#include <algorithm>
#include <climits>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const auto reply =
        BandwidthReply::decode(reinterpret_cast<const char *>(data), qsizetype(size));
    if (!reply)
        return 0;
    if (reply->accepted()) {
        // The phase timer the test arms from the granted duration.
        const quint32 seconds = std::min<quint32>(reply->duration, INT_MAX / 1000);
        if (int(seconds) * 1000 < 0)
            __builtin_trap();
    }
    if (reply->encode() != FuzzSupport::bytes(data, size).left(BandwidthReply::Size))
        __builtin_trap();
    return 0;
}
