#pragma once

#include <QString>

namespace Platform {

// Programs that the calling thread starts from now on inherit none of the
// capabilities this process was handed for itself (the daemon's CAP_NET_RAW);
// the process keeps its own. False when they could not be dropped.
bool dropInheritedCapabilities();

// Whether the file or folder at path belongs to the administrator or to the
// user this process runs as, and nobody else may change it: the test for
// anything this process is about to run.
bool isGuardedFile(const QString &path);

} // namespace Platform
