#include "softwareupdate.h"

#include "platform/processtable.h"

#include <QDebug>
#include <QDir>
#include <QFile>
#include <QProcess>

#include <chrono>
#include <random>

namespace SoftwareUpdate {

QString updaterDirectory(const QString &applicationDirectory)
{
    return QDir(applicationDirectory).filePath(QStringLiteral("autoupdater"));
}

void prepareUpdater(const QString &applicationDirectory)
{
    endLeftOverUpdaters();
    refreshLaunchCopy(applicationDirectory);
}

void endLeftOverUpdaters()
{
    Platform::terminateProcessesNamed(updaterProcessNames);
}

void refreshLaunchCopy(const QString &applicationDirectory)
{
    const QDir directory(updaterDirectory(applicationDirectory));
    const QString launchCopy = directory.filePath(launchUpdaterName);
    if (!QFile::remove(launchCopy))
        qDebug() << "Error removing launch-autoupdate-windows.exe.";
    if (!QFile::copy(directory.filePath(installedUpdaterName), launchCopy))
        qDebug() << "Error copying autoupdate-windows.exe to launch-autoupdate-windows.exe";
}

QString updateDescriptionUrl(const QString &apiBase, const QString &systemCode)
{
    QString url = QStringLiteral("%1%2?currentVersion=%3")
                      .arg(apiBase, QStringLiteral("auto-update.xml"), QStringLiteral("2.0.3"));
    if (!systemCode.isEmpty())
        url += QStringLiteral("&systemCode=%1").arg(systemCode);
    return url;
}

QStringList updaterArguments(const QString &descriptionUrl)
{
    return {QStringLiteral("--mode"),
            QStringLiteral("unattended"),
            QStringLiteral("--unattendedmodebehavior"),
            QStringLiteral("download"),
            QStringLiteral("--url"),
            descriptionUrl};
}

int drawCheckDelayMinutes()
{
    std::mt19937 generator(
        static_cast<std::uint32_t>(std::chrono::system_clock::now().time_since_epoch().count()));
    return std::uniform_int_distribution<int>(60, 1440)(generator);
}

bool launchUpdater(const QString &applicationDirectory, const QStringList &arguments)
{
    // An argument list, never a command line: the URL carries the system code
    // and must reach the updater as one argument whatever it contains.
    const QString program =
        QDir(updaterDirectory(applicationDirectory)).filePath(launchUpdaterName);
    return QProcess::startDetached(program, arguments, updaterDirectory(applicationDirectory));
}

} // namespace SoftwareUpdate
