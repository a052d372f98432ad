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
    // Where settings are a registry key there is no folder beside them.
    const QFileInfo settingsFile(settings.fileName());
    const QString folder =
        settings.format() == QSettings::NativeFormat && !settingsFile.isAbsolute()
            ? QStandardPaths::writableLocation(QStandardPaths::AppDataLocation)
            : settingsFile.absolutePath();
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
