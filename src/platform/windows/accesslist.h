#pragma once

#include <windows.h>

#include <vector>

namespace Platform {

// Who may change a file or folder on Windows, read from its security
// descriptor through an open handle (READ_CONTROL): guarded when its owner
// and everyone its access list lets write, delete, or change its access list
// or owner are Administrators, SYSTEM, TrustedInstaller or the user this
// process runs as. Entries that only pass on to children do not count; no
// access list at all lets everyone in.
namespace AccessList {

bool isGuarded(HANDLE object);

// The user this process runs as: a copy of its token's SID, empty when the
// token cannot be read.
std::vector<BYTE> processUser();

} // namespace AccessList
} // namespace Platform
