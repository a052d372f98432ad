#pragma once

#include <QString>

#include <optional>

namespace Cloud {

// Where the server keeps its data: an SQLite file (the embedded default,
// nothing else to install) or a PostgreSQL database for a fleet.
struct DatabaseLocation
{
    enum class Engine { SQLite, PostgreSQL };
    Engine engine = Engine::SQLite;
    QString sqliteFile;
    QString host; // a name, an address or a socket folder
    int port = 5432;
    QString user;
    QString password;
    QString database;
    QString options; // libpq keywords, such as sslmode=verify-full

    // "postgresql://user:password@host:port/database?sslmode=...&host=/run/x",
    // "sqlite:/path/file.db" or a plain file path. Empty with a reason on a
    // value it cannot read.
    static std::optional<DatabaseLocation> parse(const QString &text, QString *error);
    static DatabaseLocation inDataDirectory(const QString &directory);
    // For logs: never the password.
    QString describe() const;
};

} // namespace Cloud
