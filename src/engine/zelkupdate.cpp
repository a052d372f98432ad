// The software update check: at random times the updater installed beside
// the probe is started and told where the update description lies.
#include "cloud/softwareupdate.h"
#include "engine/zelk.h"

#include <QDebug>
#include <QSettings>
#include <QTimer>

void Zelk::cleanupUpdateProcessWindows()
{
    SoftwareUpdate::endLeftOverUpdaters(applicationDirectory);
}

void Zelk::enableUpdateChecking(bool enable)
{
    updateCheckingEnabled = enable;
    if (enable)
        startSoftwareUpdateTimer();
    else
        updateTimer->stop();
    qDebug() << "Software update checking is enabled" << enable;
}

void Zelk::startSoftwareUpdateTimer()
{
    const int minutes = SoftwareUpdate::drawCheckDelayMinutes();
    updateTimer->start(minutes * 60000);
    qDebug() << "Next software update check scheduled in" << minutes << "minutes";
}

void Zelk::checkForSofwareUpdate()
{
    // A timer that fired before checking was switched off must not launch.
    if (!updateCheckingEnabled)
        return;
    // Every wake-up checks at once; an updater still busy from an earlier
    // check is left to finish rather than joined by a second one.
    if (updater && updater->isRunning()) {
        qDebug() << "The auto update process is still running";
        startSoftwareUpdateTimer();
        return;
    }
    updater.reset();
    const QString systemCode = settings->value(QStringLiteral("system_test_code")).toString();
    const QString url =
        SoftwareUpdate::updateDescriptionUrl(clientApiBase().toString(), systemCode);
    qint64 pid = 0;
    if (url.isEmpty())
        qWarning() << "Not starting the auto update process: the client API base is not HTTPS";
    else if (SoftwareUpdate::launchUpdater(applicationDirectory,
                                           SoftwareUpdate::updaterArguments(url), &pid))
        updater = std::make_unique<Platform::ProcessHandle>(pid);
    else
        qDebug() << "Error starting the auto update process";
    startSoftwareUpdateTimer();
}
