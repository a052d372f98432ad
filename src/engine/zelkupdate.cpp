// The software update check: at random times the updater installed beside
// the probe is started and told where the update description lies.
#include "cloud/softwareupdate.h"
#include "engine/zelk.h"

#include <QDebug>
#include <QSettings>
#include <QTimer>

void Zelk::cleanupUpdateProcessWindows()
{
    SoftwareUpdate::endLeftOverUpdaters();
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
    const QString systemCode = settings->value(QStringLiteral("system_test_code")).toString();
    const QString url =
        SoftwareUpdate::updateDescriptionUrl(clientApiBase().toString(), systemCode);
    if (!SoftwareUpdate::launchUpdater(applicationDirectory, SoftwareUpdate::updaterArguments(url)))
        qDebug() << "Error starting the auto update process";
    startSoftwareUpdateTimer();
}
