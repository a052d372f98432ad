#include "platform/processtable.h"

#include "platform/processhandle.h"

#include <QDebug>
#include <QDir>
#include <QFileInfo>

#include <windows.h>

#include <tlhelp32.h>

namespace {

bool isPath(const QString &entry)
{
    return entry.contains(QLatin1Char('/')) || entry.contains(QLatin1Char('\\'));
}

// Windows file names ignore case: a launch copy started under another
// spelling is the same file.
bool sameName(const QString &a, const QString &b)
{
    return a.compare(b, Qt::CaseInsensitive) == 0;
}

// The process's executable, read through a handle of its own: the handle
// the caller already holds keeps the id from passing to another process
// meanwhile, so both reach the same one.
QString executablePath(DWORD pid)
{
    const HANDLE process = OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION, FALSE, pid);
    if (!process)
        return {};
    wchar_t buffer[MAX_PATH * 4];
    DWORD length = sizeof buffer / sizeof buffer[0];
    const bool read = QueryFullProcessImageNameW(process, 0, buffer, &length);
    CloseHandle(process);
    return read ? QString::fromWCharArray(buffer, int(length)) : QString();
}

bool nameFits(const QString &fileName, const QStringList &wanted)
{
    for (const QString &entry : wanted) {
        if (sameName(fileName, QFileInfo(entry).fileName()))
            return true;
    }
    return false;
}

// The snapshot names executables by file name only; a full path is checked
// only for a process whose name already fits, and both sides are compared
// in their canonical form, since the same file may be named by a short
// (8.3) or a long path.
bool matches(DWORD pid, const QString &fileName, const QStringList &wanted)
{
    for (const QString &entry : wanted) {
        if (!isPath(entry)) {
            if (sameName(fileName, entry))
                return true;
            continue;
        }
        if (!sameName(fileName, QFileInfo(entry).fileName()))
            continue;
        const QString running = QFileInfo(executablePath(pid)).canonicalFilePath();
        if (!running.isEmpty() && sameName(running, QFileInfo(entry).canonicalFilePath()))
            return true;
    }
    return false;
}

} // namespace

namespace Platform {

int terminateProcessesNamed(const QStringList &executables)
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
        const QString fileName = QString::fromWCharArray(entry.szExeFile);
        if (entry.th32ProcessID == self || !nameFits(fileName, executables))
            continue;
        // The handle comes first: a path read afterwards belongs to the
        // process it holds, and a process id cannot change hands under it.
        const ProcessHandle process(entry.th32ProcessID);
        if (!process.isValid()) {
            qDebug() << "Could not end updater process" << entry.th32ProcessID << "error"
                     << GetLastError();
            continue;
        }
        if (!matches(entry.th32ProcessID, fileName, executables))
            continue;
        int error = 0;
        if (process.terminate(&error))
            ++ended;
        else
            qDebug() << "Could not end updater process" << entry.th32ProcessID << "error" << error;
    }
    CloseHandle(snapshot);
    return ended;
}

} // namespace Platform
