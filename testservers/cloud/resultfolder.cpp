#include "resultfolder.h"

#include <QDir>
#include <QJsonDocument>
#include <QRegularExpression>
#include <QSaveFile>

ResultFolder::ResultFolder(const QString &path) : path(path) {}

bool ResultFolder::open()
{
    return QDir().mkpath(path);
}

QString ResultFolder::write(const QString &resultName, const QJsonObject &document)
{
    // The name comes from the request path: keep it to a plain file name.
    static const QRegularExpression plainName(QStringLiteral("^[a-z]+$"));
    const QString name =
        plainName.match(resultName).hasMatch() ? resultName : QStringLiteral("result");
    const QString fileName = QDir(path).filePath(
        QStringLiteral("%1-%2.json").arg(++written, 4, 10, QLatin1Char('0')).arg(name));
    QSaveFile file(fileName);
    if (!file.open(QIODevice::WriteOnly))
        return QString();
    file.write(QJsonDocument(document).toJson(QJsonDocument::Indented));
    return file.commit() ? fileName : QString();
}
