#include "platform/checkedprogram.h"

#include "platform/windows/accesslist.h"

#include <QDir>
#include <QFileInfo>
#include <QRegularExpression>

#include <windows.h>

#include <string>
#include <vector>

namespace Platform {

// Every folder on the way and the program itself stay open, shared for
// reading only (folders also for writing, so that the updater may write
// beside itself), from the check until the start: none can be renamed,
// replaced or deleted in between, and the file cannot be written.
struct CheckedProgram::Handles
{
    std::vector<HANDLE> open;
    ~Handles()
    {
        for (HANDLE handle : open)
            CloseHandle(handle);
    }
};

namespace {

// A Windows command line that the C runtime splits back into exactly these
// arguments.
QString quoted(const QString &argument)
{
    if (!argument.isEmpty() && !argument.contains(QRegularExpression(QStringLiteral("[ \t\"]"))))
        return argument;
    QString text = QStringLiteral("\"");
    int backslashes = 0;
    for (const QChar c : argument) {
        if (c == QLatin1Char('\\')) {
            ++backslashes;
            continue;
        }
        if (c == QLatin1Char('"'))
            text += QString(backslashes * 2 + 1, QLatin1Char('\\'));
        else
            text += QString(backslashes, QLatin1Char('\\'));
        backslashes = 0;
        text += c;
    }
    text += QString(backslashes * 2, QLatin1Char('\\'));
    return text + QLatin1Char('"');
}

HANDLE openObject(const QString &path, bool folder)
{
    const DWORD share = folder ? FILE_SHARE_READ | FILE_SHARE_WRITE : FILE_SHARE_READ;
    const DWORD flags =
        FILE_FLAG_OPEN_REPARSE_POINT | (folder ? FILE_FLAG_BACKUP_SEMANTICS : DWORD(0));
    return CreateFileW(reinterpret_cast<const wchar_t *>(QDir::toNativeSeparators(path).utf16()),
                       GENERIC_READ | READ_CONTROL, share, nullptr, OPEN_EXISTING, flags, nullptr);
}

// Windows refuses to start a file without the executable's "MZ" mark, but
// Wine spawns such a file as a Unix program and hands back a thread handle
// that was never filled in: closing it would close whatever handle of this
// process bears that number. Read through the held handle, so the mark is
// that of the file that starts.
bool isWindowsImage(HANDLE file)
{
    char mark[2] = {};
    DWORD read = 0;
    return ReadFile(file, mark, sizeof mark, &read, nullptr) && read == sizeof mark &&
           mark[0] == 'M' && mark[1] == 'Z';
}

} // namespace

CheckedProgram::CheckedProgram(const QString &trustedFolder, const QString &relativePath)
    : handles(std::make_unique<Handles>()),
      path(QDir::cleanPath(QDir::fromNativeSeparators(trustedFolder) + QLatin1Char('/') +
                           QDir::fromNativeSeparators(relativePath)))
{
    const QString folder = QDir::cleanPath(QDir::fromNativeSeparators(trustedFolder));
    if (QDir::isRelativePath(folder) || !path.startsWith(folder + QLatin1Char('/'))) {
        why = QStringLiteral("it lies outside the program's folder");
        return;
    }
    // From the drive down: no component may be a link or junction, and from
    // the trusted folder on each must be guarded by its access list.
    const QStringList parts = path.split(QLatin1Char('/'), Qt::SkipEmptyParts);
    QString walked;
    for (int i = 0; i < parts.size(); ++i) {
        walked += (i ? QStringLiteral("/") : QString()) + parts.at(i);
        if (i == 0)
            continue; // the drive itself
        const bool isFile = i == parts.size() - 1;
        const HANDLE handle = openObject(walked, !isFile);
        if (handle == INVALID_HANDLE_VALUE) {
            const DWORD error = GetLastError();
            why = error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND
                      ? QStringLiteral("it does not exist")
                      : QStringLiteral("%1 cannot be opened (error %2)").arg(walked).arg(error);
            return;
        }
        handles->open.push_back(handle);
        BY_HANDLE_FILE_INFORMATION information{};
        if (!GetFileInformationByHandle(handle, &information)) {
            why = QStringLiteral("%1 cannot be read").arg(walked);
            return;
        }
        if (information.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) {
            why = QStringLiteral("%1 is a symbolic link").arg(walked);
            return;
        }
        const bool isDirectory = information.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY;
        if (isFile && isDirectory) {
            why = QStringLiteral("it is not a file");
            return;
        }
        if (isFile && !isWindowsImage(handle)) {
            why = QStringLiteral("it is not a Windows program");
            return;
        }
        const bool inside = walked.compare(folder, Qt::CaseInsensitive) == 0 ||
                            walked.startsWith(folder + QLatin1Char('/'), Qt::CaseInsensitive);
        if (inside && !AccessList::isGuarded(handle)) {
            why = QStringLiteral("%1 may be changed by another user").arg(walked);
            return;
        }
    }
}

CheckedProgram::~CheckedProgram() = default;

bool CheckedProgram::startDetached(const QStringList &arguments,
                                   const QProcessEnvironment &environment, qint64 *pid)
{
    if (!why.isEmpty())
        return false;
    const QString program = QDir::toNativeSeparators(path);
    QString commandLine = quoted(program);
    for (const QString &argument : arguments)
        commandLine += QLatin1Char(' ') + quoted(argument);
    QString block;
    for (const QString &variable : environment.toStringList())
        block += variable + QChar(QChar::Null);
    block += QChar(QChar::Null);
    const QString directory = QDir::toNativeSeparators(QFileInfo(path).path());

    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    PROCESS_INFORMATION process{};
    std::wstring line = commandLine.toStdWString();
    // The file is still open without write or delete sharing: what starts is
    // what was checked.
    if (!CreateProcessW(reinterpret_cast<const wchar_t *>(program.utf16()), line.data(), nullptr,
                        nullptr, FALSE, CREATE_UNICODE_ENVIRONMENT | CREATE_NEW_CONSOLE,
                        const_cast<ushort *>(block.utf16()),
                        reinterpret_cast<const wchar_t *>(directory.utf16()), &startup, &process))
        return false;
    CloseHandle(process.hThread);
    CloseHandle(process.hProcess);
    if (pid)
        *pid = qint64(process.dwProcessId);
    return true;
}

} // namespace Platform
