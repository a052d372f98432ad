#pragma once

#include <QStringList>

namespace Platform {

// Ends every process of this user, except this process, whose executable
// matches one of executables: an absolute path matches that one file, a bare
// file name any file of that name (names compared as the system's file
// names are: case-sensitive on Linux, not on Windows). Each process is
// signalled through a ProcessHandle, so a process id reused meanwhile is
// never hit. Returns how many were ended; failures are logged at debug level.
int terminateProcessesNamed(const QStringList &executables);

} // namespace Platform
