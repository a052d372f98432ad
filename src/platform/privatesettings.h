#pragma once

#include <QString>

namespace Platform {

// The per-user settings hold the client API password. Called with the
// settings' native name (a file on Linux, a registry key under
// HKEY_CURRENT_USER on Windows), it leaves them readable and writable by
// this user (and on Windows by Administrators and SYSTEM) only; false when
// that could not be done.
bool makeSettingsPrivate(const QString &nativeName);

} // namespace Platform
