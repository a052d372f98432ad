#pragma once

#include <QString>

#include <optional>

namespace Cloud {

// A probe's system code as it names itself: a UUID of 36 characters without
// braces. The canonical form is lower case; anything else, and the null
// UUID a probe with a broken setting publishes, names no probe.
std::optional<QString> canonicalSystemCode(const QString &text);

} // namespace Cloud
