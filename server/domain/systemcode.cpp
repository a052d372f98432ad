#include "domain/systemcode.h"

#include <QUuid>

namespace Cloud {

std::optional<QString> canonicalSystemCode(const QString &text)
{
    if (text.size() != 36)
        return std::nullopt;
    const QUuid uuid = QUuid::fromString(text);
    if (uuid.isNull())
        return std::nullopt;
    return uuid.toString(QUuid::WithoutBraces);
}

} // namespace Cloud
