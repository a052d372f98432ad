// A body of the pre-qualification creation reply.
#include "fuzzsupport.h"
#include "replysteps.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const auto id = ReplySteps::prequalId(FuzzSupport::bytes(data, size));
    if (!id)
        return 0;
    const QUrl page = ReplySteps::prequalPartnerPage(
        QStringLiteral("0b0c5a4e-9a4d-4cde-8e6c-6c2d8b1f2a10"), QStringLiteral("en_US"), *id);
    // Whatever the id holds, it stays inside the fragment: the page the
    // browser opens is the partner's.
    if (!page.isValid() || page.host() != QLatin1String("partner.qova.example") ||
        page.path() != QLatin1String("/partners/vesk-view-test-connection/") ||
        page.query() != QLatin1String("locale=en_US"))
        __builtin_trap();
    return 0;
}
