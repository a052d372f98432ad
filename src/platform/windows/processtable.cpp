#include "platform/processtable.h"

#include <QDebug>

#include <windows.h>

#include <tlhelp32.h>

namespace Platform {

namespace {
// The exit code the updater has always been ended with.
constexpr UINT terminatedExitCode = 9;
} // namespace

int terminateProcessesNamed(const QStringList &names)
{
    const HANDLE snapshot = CreateToolhelp32Snapshot(TH32CS_SNAPPROCESS, 0);
    if (snapshot == INVALID_HANDLE_VALUE) {
        qDebug() << "Could not list processes, error" << GetLastError();
        return 0;
    }
    const DWORD self = GetCurrentProcessId();
    int ended = 0;
    PROCESSENTRY32W entry{};
    entry.dwSize = sizeof entry;
    for (BOOL more = Process32FirstW(snapshot, &entry); more;
         more = Process32NextW(snapshot, &entry)) {
        if (entry.th32ProcessID == self ||
            !names.contains(QString::fromWCharArray(entry.szExeFile)))
            continue;
        const HANDLE process = OpenProcess(PROCESS_TERMINATE, FALSE, entry.th32ProcessID);
        if (!process) {
            qDebug() << "Could not end updater process" << entry.th32ProcessID << "error"
                     << GetLastError();
            continue;
        }
        if (TerminateProcess(process, terminatedExitCode))
            ++ended;
        else
            qDebug() << "Could not end updater process" << entry.th32ProcessID << "error"
                     << GetLastError();
        CloseHandle(process);
    }
    CloseHandle(snapshot);
    return ended;
}

} // namespace Platform
