#pragma once

#include <QString>
#include <QStringList>

// The pieces of the software update check that do not depend on the engine's
// state: where the updater lives, how it is prepared at start-up, how it is
// told what to fetch, and when it runs next. The updater itself is a separate
// program installed beside the probe; it is started detached and never heard
// from again.
namespace SoftwareUpdate {

inline const QString installedUpdaterName = QStringLiteral("autoupdate-windows.exe");
inline const QString launchUpdaterName = QStringLiteral("launch-autoupdate-windows.exe");
inline const QStringList updaterProcessNames{QStringLiteral("launch-autoupdate-windows.exe"),
                                             QStringLiteral("vesk-autoupdate-windows.exe")};

QString updaterDirectory(const QString &applicationDirectory);

// Ends left-over updaters, then replaces the launch copy with a fresh copy of
// the installed updater, so an update can replace the installed file while
// the copy runs.
void prepareUpdater(const QString &applicationDirectory);
// The two halves of prepareUpdater, for callers that run them as separate steps.
void endLeftOverUpdaters();
void refreshLaunchCopy(const QString &applicationDirectory);

// apiBase ends with "/"; an empty systemCode leaves the code out.
QString updateDescriptionUrl(const QString &apiBase, const QString &systemCode);
QStringList updaterArguments(const QString &descriptionUrl);

// Minutes until the next check, 60 to 1440, drawn fresh from the clock.
int drawCheckDelayMinutes();

// Starts the launch copy detached; false when it could not be started.
bool launchUpdater(const QString &applicationDirectory, const QStringList &arguments);

} // namespace SoftwareUpdate
