#include "readiness/historydatabase.h"

#include <QDir>
#include <QFileInfo>
#include <QSettings>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QStandardPaths>

namespace Readiness {

QString defaultHistoryPath(const QSettings &settings)
{
    // Where settings are a registry key there is no folder beside them. Its
    // name ("\HKEY_CURRENT_USER\Software\…") counts as an absolute path on
    // Windows, whose folder would be made at the current drive's root.
    const bool registry = settings.format() == QSettings::NativeFormat &&
                          settings.fileName().startsWith(QLatin1String("\\HKEY_"));
    const QString folder = registry
                               ? QStandardPaths::writableLocation(QStandardPaths::AppDataLocation)
                               : QFileInfo(settings.fileName()).absolutePath();
    return QDir(folder).filePath(QString::fromLatin1(historyFileName));
}

bool createHistorySchema(QSqlDatabase &database)
{
    QSqlQuery query(database);
    // Times are milliseconds since the epoch (UTC) so that ranges compare as
    // integers through the index.
    return query.exec(QStringLiteral("CREATE TABLE IF NOT EXISTS results ("
                                     "id INTEGER PRIMARY KEY,"
                                     "time INTEGER NOT NULL,"
                                     "type TEXT NOT NULL,"
                                     "destination TEXT NOT NULL,"
                                     "test_code TEXT NOT NULL,"
                                     "origin TEXT NOT NULL,"
                                     "success INTEGER NOT NULL,"
                                     "document TEXT NOT NULL)")) &&
           query.exec(QStringLiteral(
               "CREATE INDEX IF NOT EXISTS results_type_time ON results (type, time)")) &&
           query.exec(QStringLiteral("CREATE INDEX IF NOT EXISTS results_time ON results (time)"));
}

} // namespace Readiness
