#pragma once

class QObject;
class QSettings;

// The per-user settings hold the client API password, so the file is kept
// readable by its owner only.
QSettings *createSettings(QObject *parent);
