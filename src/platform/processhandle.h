#pragma once

#include <QtGlobal>

namespace Platform {

// A handle on one process that stays bound to it: once the process has ended
// its id may be reused, but the handle never reaches the newcomer. Opening
// fails (isValid() false) when the process is already gone or this user may
// not watch it.
class ProcessHandle
{
public:
    explicit ProcessHandle(qint64 pid);
    ~ProcessHandle();
    ProcessHandle(const ProcessHandle &) = delete;
    ProcessHandle &operator=(const ProcessHandle &) = delete;

    bool isValid() const;
    bool isRunning() const;
    // Ends the process with exit code 9, the code updaters have always been
    // ended with; false (the system's error number in *error) when it could
    // not be.
    bool terminate(int *error = nullptr) const;

private:
    qintptr handle = -1;
};

} // namespace Platform
