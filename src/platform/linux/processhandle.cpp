#include "platform/processhandle.h"

#include <cerrno>
#include <csignal>
#include <poll.h>
#include <sys/syscall.h>
#include <unistd.h>

namespace Platform {

ProcessHandle::ProcessHandle(qint64 pid)
{
    // A pidfd: signals sent through it reach the process it was opened on or
    // nobody, never a later holder of the same id.
    if (pid > 0)
        handle = ::syscall(SYS_pidfd_open, static_cast<pid_t>(pid), 0);
}

ProcessHandle::~ProcessHandle()
{
    if (handle >= 0)
        ::close(static_cast<int>(handle));
}

bool ProcessHandle::isValid() const
{
    return handle >= 0;
}

bool ProcessHandle::isRunning() const
{
    if (handle < 0)
        return false;
    // A pidfd becomes readable once its process has ended, reaped or not.
    pollfd watched{static_cast<int>(handle), POLLIN, 0};
    return ::poll(&watched, 1, 0) == 0;
}

bool ProcessHandle::terminate(int *error) const
{
    // SIGKILL is signal 9, which the exit status reports as the code 9.
    const bool sent = handle >= 0 && ::syscall(SYS_pidfd_send_signal, static_cast<int>(handle),
                                               SIGKILL, nullptr, 0) == 0;
    if (error)
        *error = sent ? 0 : (handle >= 0 ? errno : ESRCH);
    return sent;
}

} // namespace Platform
