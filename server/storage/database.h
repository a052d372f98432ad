#pragma once

#include "storage/databaselocation.h"

#include <QSqlDatabase>
#include <QSqlQuery>
#include <QString>
#include <QVariant>

#include <atomic>
#include <initializer_list>

namespace Cloud {

// The server's one database, SQLite or PostgreSQL behind the same queries.
// A Qt SQL connection may only be used by the thread that opened it, so every
// thread gets its own, opened on first use. Times are stored as milliseconds
// since the epoch (UTC) in both engines, so no query depends on a time zone.
class Database
{
public:
    explicit Database(DatabaseLocation location);
    ~Database();
    Database(const Database &) = delete;
    Database &operator=(const Database &) = delete;

    // Opens a first connection and brings the schema to the newest version.
    bool open(QString *error);
    const DatabaseLocation &location() const { return where; }
    bool isPostgreSQL() const { return where.engine == DatabaseLocation::Engine::PostgreSQL; }

    // This thread's connection.
    QSqlDatabase connection();

    // A prepared query on this thread's connection with its values bound in
    // order; false (and a warning) when it fails. A null QString binds as an
    // empty text; an invalid QVariant binds as NULL.
    bool exec(QSqlQuery &query, const QString &sql, std::initializer_list<QVariant> values = {});
    // Runs a query prepared and bound by the caller, as exec() does.
    bool run(QSqlQuery &query);
    QString lastError() const;
    // Statements that could not be prepared or run, since start.
    quint64 failedStatements() const { return failures.load(std::memory_order_relaxed); }
    // Statements run through exec() and run(), since start: what a request
    // costs the database.
    quint64 statements() const { return executed.load(std::memory_order_relaxed); }

    int schemaVersion();

private:
    QString connectionName() const;

    DatabaseLocation where;
    const QString prefix;
    std::atomic<quint64> failures{0};
    std::atomic<quint64> executed{0};
    static std::atomic<int> instances;
};

} // namespace Cloud
