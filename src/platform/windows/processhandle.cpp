#include "platform/processhandle.h"

#include <windows.h>

namespace Platform {

namespace {
HANDLE asHandle(qintptr handle)
{
    return reinterpret_cast<HANDLE>(handle);
}
} // namespace

ProcessHandle::ProcessHandle(qint64 pid)
{
    // While any handle on a process is open, Windows does not hand its id to
    // another process, so everything done through this one reaches the
    // process it was opened on. Querying is asked for too, so that the
    // caller may read the executable's path under the same guarantee.
    if (pid <= 0)
        return;
    const HANDLE process =
        OpenProcess(SYNCHRONIZE | PROCESS_TERMINATE | PROCESS_QUERY_LIMITED_INFORMATION, FALSE,
                    static_cast<DWORD>(pid));
    if (process)
        handle = reinterpret_cast<qintptr>(process);
}

ProcessHandle::~ProcessHandle()
{
    if (isValid())
        CloseHandle(asHandle(handle));
}

bool ProcessHandle::isValid() const
{
    return handle != -1;
}

bool ProcessHandle::isRunning() const
{
    // A process object is signalled once the process has ended.
    return isValid() && WaitForSingleObject(asHandle(handle), 0) == WAIT_TIMEOUT;
}

bool ProcessHandle::terminate(int *error) const
{
    const bool ended = isValid() && TerminateProcess(asHandle(handle), 9);
    if (error)
        *error = ended ? 0 : (isValid() ? int(GetLastError()) : int(ERROR_INVALID_HANDLE));
    return ended;
}

} // namespace Platform
