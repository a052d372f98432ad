#pragma once

#include <QStringList>

namespace Platform {

// Ends every process of the machine whose executable file name is exactly one
// of names (case-sensitive), except this process, and only where this user
// may signal it. Returns how many were ended; failures are logged at debug
// level.
int terminateProcessesNamed(const QStringList &names);

} // namespace Platform
