#include "readiness/period.h"

namespace Readiness {

std::optional<qint64> parsePeriod(const QString &text)
{
    const QString trimmed = text.trimmed();
    if (trimmed.size() < 2)
        return std::nullopt;
    qint64 unit = 0;
    switch (trimmed.back().toLatin1()) {
    case 'm':
        unit = 60;
        break;
    case 'h':
        unit = 3600;
        break;
    case 'd':
        unit = 86400;
        break;
    case 'w':
        unit = 7 * 86400;
        break;
    default:
        return std::nullopt;
    }
    bool ok = false;
    const qint64 count = trimmed.chopped(1).toLongLong(&ok);
    // Beyond a few years the history holds nothing anyway; the bound keeps
    // the multiplication and the date arithmetic well inside range.
    if (!ok || count <= 0 || count > 100000)
        return std::nullopt;
    return count * unit;
}

} // namespace Readiness
