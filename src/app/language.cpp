#include "language.h"

#include <QDebug>
#include <QSettings>

QString selectLanguage(QSettings *settings)
{
    QString language =
        settings->value(QStringLiteral("language"), QStringLiteral("en_US")).toString();
    if (language == QLatin1String("en"))
        language = QStringLiteral("en_US");
    else if (language == QLatin1String("de"))
        language = QStringLiteral("de_DE");
    qDebug() << "Selected language:" << language;
    return language;
}
