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
// The updater of older releases: ended wherever it runs from.
inline const QString legacyUpdaterName = QStringLiteral("vesk-autoupdate-windows.exe");

QString updaterDirectory(const QString &applicationDirectory);

QString launchCopyPath(const QString &applicationDirectory);

// Ends left-over updaters, then replaces the launch copy with a fresh copy of
// the installed updater, so an update can replace the installed file while
// the copy runs.
void prepareUpdater(const QString &applicationDirectory);
// The two halves of prepareUpdater, for callers that run them as separate steps.
// Only the launch copy of this installation is ended, not a file of the same
// name elsewhere; the legacy updater wherever it lies.
void endLeftOverUpdaters(const QString &applicationDirectory);
void refreshLaunchCopy(const QString &applicationDirectory);

// apiBase ends with "/"; an empty systemCode leaves the code out. Empty when
// the base is not HTTPS: the updater would fetch what it runs from there.
QString updateDescriptionUrl(const QString &apiBase, const QString &systemCode);
QStringList updaterArguments(const QString &descriptionUrl);

// Minutes until the next check, 60 to 1440, drawn fresh from the clock.
int drawCheckDelayMinutes();

// Why the launch copy must not be run, or empty when it may: it has to be a
// file inside the program's own folder that only the administrator or this
// user can change.
QString launchRefusal(const QString &applicationDirectory);

// Starts the launch copy detached, with no inherited capabilities and a
// minimal environment; false when it was refused or could not be started.
// *pid receives the updater's process id.
bool launchUpdater(const QString &applicationDirectory, const QStringList &arguments,
                   qint64 *pid = nullptr);

} // namespace SoftwareUpdate
