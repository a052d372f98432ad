#include "platform/privileges.h"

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
    // The installer puts the program folder under Program Files, which only
    // administrators may change; what lies inside it is guarded by that.
    // Anything outside (a user's own folders, a temporary folder) is not.
    const QString folder = QDir(QCoreApplication::applicationDirPath()).canonicalPath();
    const QString real = QFileInfo(path).canonicalFilePath();
    if (folder.isEmpty() || real.isEmpty())
        return false;
    return real.compare(folder, Qt::CaseInsensitive) == 0 ||
           real.startsWith(folder + QLatin1Char('/'), Qt::CaseInsensitive);
}

} // namespace Platform
