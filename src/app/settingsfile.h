#pragma once

class QObject;
class QSettings;

// The platform's native per-user settings: a file on Linux, the current
// user's registry on Windows. They hold the client API password, so they are
// kept private to their user.
QSettings *createSettings(QObject *parent);
