#pragma once

#include <QString>

class QSettings;

// The user interface language from the "language" setting, with the two
// short forms "en" and "de" widened to their catalogue names.
QString selectLanguage(QSettings *settings);
