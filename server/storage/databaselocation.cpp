#include "storage/databaselocation.h"

#include <QDir>
#include <QUrl>
#include <QUrlQuery>

namespace Cloud {

std::optional<DatabaseLocation> DatabaseLocation::parse(const QString &text, QString *error)
{
    DatabaseLocation location;
    if (text.startsWith(QLatin1String("postgresql://")) ||
        text.startsWith(QLatin1String("postgres://"))) {
        const QUrl url(text, QUrl::StrictMode);
        if (!url.isValid()) {
            *error = QStringLiteral("not a PostgreSQL URL");
            return std::nullopt;
        }
        location.engine = Engine::PostgreSQL;
        location.host = url.host();
        location.port = url.port(5432);
        location.user = url.userName();
        location.password = url.password();
        location.database = url.path().mid(1);
        QStringList options;
        for (const auto &item : QUrlQuery(url).queryItems(QUrl::FullyDecoded)) {
            if (item.first == QLatin1String("host"))
                location.host = item.second;
            else if (item.first.contains(QRegExp(QStringLiteral("^[a-z_]+$"))) &&
                     !item.second.contains(QLatin1Char(' ')) &&
                     !item.second.contains(QLatin1Char('\'')))
                options << item.first + QLatin1Char('=') + item.second;
            else {
                *error = QStringLiteral("unusable option in the PostgreSQL URL: ") + item.first;
                return std::nullopt;
            }
        }
        location.options = options.join(QLatin1Char(';'));
        if (location.database.isEmpty()) {
            *error = QStringLiteral("the PostgreSQL URL names no database");
            return std::nullopt;
        }
        return location;
    }
    QString file = text;
    if (file.startsWith(QLatin1String("sqlite:")))
        file = file.mid(7);
    if (file.isEmpty()) {
        *error = QStringLiteral("no database file given");
        return std::nullopt;
    }
    location.sqliteFile = QDir::cleanPath(QDir::current().absoluteFilePath(file));
    return location;
}

DatabaseLocation DatabaseLocation::inDataDirectory(const QString &directory)
{
    DatabaseLocation location;
    location.sqliteFile = QDir(directory).absoluteFilePath(QStringLiteral("qova-cloud.sqlite"));
    return location;
}

QString DatabaseLocation::describe() const
{
    if (engine == Engine::SQLite)
        return QStringLiteral("SQLite ") + sqliteFile;
    return QStringLiteral("PostgreSQL %1@%2:%3/%4").arg(user, host).arg(port).arg(database);
}

} // namespace Cloud
