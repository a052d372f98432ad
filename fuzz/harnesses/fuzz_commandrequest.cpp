// One item of the control channel's poll reply, as JSON text.
#include "engine/commandrequest.h"
#include "fuzzsupport.h"

#include <QJsonDocument>
#include <QJsonObject>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QJsonDocument document = QJsonDocument::fromJson(FuzzSupport::bytes(data, size));
    const CommandRequest request = CommandRequest::fromJson(document.object());
    if (request.isValid()) {
        // What the engine goes on to read of a valid request.
        (void)request.description();
        if (request.getDateEnd() < request.getDateStart() || request.getPeriod() < 0)
            __builtin_trap();
    }
    return 0;
}
