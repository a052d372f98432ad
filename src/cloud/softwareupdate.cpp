#include "softwareupdate.h"

#include "platform/checkedprogram.h"
#include "platform/privileges.h"
#include "platform/processtable.h"
#include "platform/programenvironment.h"

#include <QDebug>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QUrl>

#include <chrono>
#include <random>

namespace SoftwareUpdate {

QString updaterDirectory(const QString &applicationDirectory)
{
    return QDir(applicationDirectory).filePath(QStringLiteral("autoupdater"));
}

QString launchCopyPath(const QString &applicationDirectory)
{
    return QDir(updaterDirectory(applicationDirectory)).filePath(launchUpdaterName);
}

void prepareUpdater(const QString &applicationDirectory)
{
    endLeftOverUpdaters(applicationDirectory);
    refreshLaunchCopy(applicationDirectory);
}

void endLeftOverUpdaters(const QString &applicationDirectory)
{
    // The process table names executables by their real path, links resolved.
    const QString folder = QDir(updaterDirectory(applicationDirectory)).canonicalPath();
    QStringList executables{legacyUpdaterName};
    if (!folder.isEmpty())
        executables.append(QDir(folder).filePath(launchUpdaterName));
    Platform::terminateProcessesNamed(executables);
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
    if (QUrl(apiBase).scheme() != QLatin1String("https"))
        return {};
    QString url = QStringLiteral("%1%2?currentVersion=%3")
                      .arg(apiBase, QStringLiteral("auto-update.xml"), QStringLiteral("2.0.3"));
    // The code comes from the settings file: encoded, it stays one value of
    // one query parameter whatever it holds.
    if (!systemCode.isEmpty())
        url += QStringLiteral("&systemCode=%1")
                   .arg(QString::fromLatin1(QUrl::toPercentEncoding(systemCode)));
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

namespace {

Platform::CheckedProgram launchCopy(const QString &applicationDirectory)
{
    return Platform::CheckedProgram(applicationDirectory,
                                    QStringLiteral("autoupdater/") + launchUpdaterName);
}

} // namespace

QString launchRefusal(const QString &applicationDirectory)
{
    return launchCopy(applicationDirectory).refusal();
}

bool launchUpdater(const QString &applicationDirectory, const QStringList &arguments, qint64 *pid)
{
    // A missing updater is the usual case where none is installed; the
    // caller's line says it did not start.
    if (!QFileInfo::exists(launchCopyPath(applicationDirectory)))
        return false;
    // What is checked is what runs: the file stays open from the check to
    // the start, and no link on its way is followed.
    Platform::CheckedProgram program = launchCopy(applicationDirectory);
    if (!program.refusal().isEmpty()) {
        qWarning().noquote() << "Not starting the auto update process"
                             << launchCopyPath(applicationDirectory) << "-" << program.refusal();
        return false;
    }
    if (!Platform::dropInheritedCapabilities()) {
        qWarning() << "Not starting the auto update process: its capabilities cannot be dropped";
        return false;
    }
    // An argument list, never a command line: the URL carries the system code
    // and must reach the updater as one argument whatever it contains.
    return program.startDetached(arguments, Platform::plainProgramEnvironment(), pid);
}

} // namespace SoftwareUpdate
