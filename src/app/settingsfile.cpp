#include "settingsfile.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSettings>

QSettings *createSettings(QObject *parent)
{
    auto *settings = new QSettings(parent);
    const QString path = settings->fileName();
    QDir().mkpath(QFileInfo(path).absolutePath());
    // QSettings replaces the file through a save file that keeps the existing
    // file's permissions, so creating it owner-only once is enough; existing
    // files written by older builds are narrowed here too.
    QFile file(path);
    if (!file.exists() && file.open(QIODevice::WriteOnly))
        file.close();
    QFile::setPermissions(path, QFileDevice::ReadOwner | QFileDevice::WriteOwner);
    return settings;
}
