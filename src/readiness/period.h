#pragma once

#include <QString>
#include <optional>

namespace Readiness {

// "30m", "24h", "7d" or "2w" in seconds; nothing for anything else.
std::optional<qint64> parsePeriod(const QString &text);

} // namespace Readiness
