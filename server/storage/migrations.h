#pragma once

#include <QString>
#include <QStringList>
#include <QVector>

namespace Cloud {

class Database;

// The schema's history: numbered steps, each with its SQLite and its
// PostgreSQL form, applied in order inside one transaction each. A database
// remembers the steps it has had in schema_migrations; a step once shipped
// is never edited, only followed by another.
struct Migration
{
    int version;
    QStringList sqlite;
    QStringList postgresql;
};

const QVector<Migration> &migrations();
bool migrate(Database &database, QString *error);

} // namespace Cloud
