#include "platform/privileges.h"

#include "platform/windows/accesslist.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>

namespace Platform {

bool dropInheritedCapabilities()
{
    // Windows hands a started program no share of this process's rights
    // beyond its user's token: there is nothing to drop.
    return true;
}

bool isGuardedFile(const QString &path)
{
    // Inside the program's folder, and writable only by administrators, the
    // system and this user by its own access list: a folder an administrator
    // chose outside Program Files (C:\Qova) inherits "Users may create
    // files" from the drive, and nothing but the list itself tells.
    const QString folder = QDir(QCoreApplication::applicationDirPath()).canonicalPath();
    const QString real = QFileInfo(path).canonicalFilePath();
    if (folder.isEmpty() || real.isEmpty())
        return false;
    if (real.compare(folder, Qt::CaseInsensitive) != 0 &&
        !real.startsWith(folder + QLatin1Char('/'), Qt::CaseInsensitive))
        return false;
    const HANDLE object =
        CreateFileW(reinterpret_cast<const wchar_t *>(QDir::toNativeSeparators(real).utf16()),
                    READ_CONTROL, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                    OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    if (object == INVALID_HANDLE_VALUE)
        return false;
    const bool guarded = AccessList::isGuarded(object);
    CloseHandle(object);
    return guarded;
}

} // namespace Platform
