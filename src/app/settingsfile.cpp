#include "settingsfile.h"

#include "platform/privatesettings.h"

#include <QSettings>

QSettings *createSettings(QObject *parent)
{
    auto *settings = new QSettings(parent);
    Platform::makeSettingsPrivate(settings->fileName());
    return settings;
}
