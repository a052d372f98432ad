#include "uiresources.h"

#include <QDebug>
#include <QFile>
#include <QFontDatabase>

void initUiResources()
{
    Q_INIT_RESOURCE(customermainwindow);
}

void registerApplicationFonts()
{
    static bool registered = false;
    if (registered)
        return;
    registered = true;
    initUiResources();
    for (const char *font : {":/OpenSans-Regular.ttf", ":/OpenSans-Semibold.ttf"}) {
        if (QFontDatabase::addApplicationFont(QString::fromLatin1(font)) < 0)
            qWarning() << "Cannot register the application font" << font;
    }
}

QString readStyleSheet(const QString &resourcePath)
{
    initUiResources();
    QFile file(resourcePath);
    if (!file.open(QIODevice::ReadOnly)) {
        qWarning() << "Cannot read the style sheet" << resourcePath;
        return QString();
    }
    return QString::fromLatin1(file.readAll());
}
