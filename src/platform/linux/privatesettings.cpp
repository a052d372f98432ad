#include "platform/privatesettings.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

namespace Platform {

bool makeSettingsPrivate(const QString &nativeName)
{
    QDir().mkpath(QFileInfo(nativeName).absolutePath());
    // QSettings replaces the file through a save file that keeps the existing
    // file's permissions, so creating it owner-only once is enough; existing
    // files written by older builds are narrowed here too.
    QFile file(nativeName);
    if (!file.exists() && file.open(QIODevice::WriteOnly))
        file.close();
    return QFile::setPermissions(nativeName, QFileDevice::ReadOwner | QFileDevice::WriteOwner);
}

} // namespace Platform
