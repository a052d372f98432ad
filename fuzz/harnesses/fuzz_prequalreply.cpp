// A body of the pre-qualification creation reply, read as the launcher reads
// it, and the partner page built from the id it holds.
#include "cloud/prequalreply.h"
#include "fuzzsupport.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    QString failure;
    const QString id = PrequalReply::creationId(FuzzSupport::bytes(data, size), &failure);
    if (!failure.isEmpty())
        return 0;
    const QUrl page = PrequalReply::partnerPage(
        QUrl(QStringLiteral("https://partner.qova.example")), QStringLiteral("en_US"),
        QStringLiteral("0b0c5a4e-9a4d-4cde-8e6c-6c2d8b1f2a10"), id);
    // Whatever the id holds, it stays inside the fragment: the page the
    // browser opens is the partner's.
    if (!page.isValid() || page.host() != QLatin1String("partner.qova.example") ||
        page.path() != QLatin1String("/partners/vesk-view-test-connection/") ||
        page.query() != QLatin1String("locale=en_US"))
        __builtin_trap();
    return 0;
}
