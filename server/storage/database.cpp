#include "storage/database.h"

#include "storage/migrations.h"

#include <QDebug>
#include <QDir>
#include <QFileInfo>
#include <QSqlError>
#include <QThread>

namespace Cloud {

std::atomic<int> Database::instances{0};

Database::Database(DatabaseLocation location)
    : where(std::move(location)), prefix(QStringLiteral("qova-cloud-%1-").arg(instances++))
{
}

Database::~Database()
{
    // Connections of other threads are closed when those threads end; this
    // one's goes now, so a second Database on the same file starts clean.
    const QString name = connectionName();
    if (QSqlDatabase::contains(name)) {
        QSqlDatabase::database(name, false).close();
        QSqlDatabase::removeDatabase(name);
    }
}

QString Database::connectionName() const
{
    return prefix + QString::number(reinterpret_cast<quintptr>(QThread::currentThread()), 16);
}

QSqlDatabase Database::connection()
{
    const QString name = connectionName();
    if (QSqlDatabase::contains(name))
        return QSqlDatabase::database(name);
    QSqlDatabase db;
    if (isPostgreSQL()) {
        db = QSqlDatabase::addDatabase(QStringLiteral("QPSQL"), name);
        db.setHostName(where.host);
        db.setPort(where.port);
        db.setUserName(where.user);
        db.setPassword(where.password);
        db.setDatabaseName(where.database);
        QString options = QStringLiteral("connect_timeout=10");
        if (!where.options.isEmpty())
            options += QLatin1Char(';') + where.options;
        db.setConnectOptions(options);
    } else {
        db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), name);
        db.setDatabaseName(where.sqliteFile);
        db.setConnectOptions(QStringLiteral("QSQLITE_BUSY_TIMEOUT=15000"));
    }
    if (!db.open()) {
        qWarning().noquote() << "Cannot open the database" << where.describe() << ":"
                             << db.lastError().text();
        return db;
    }
    QSqlQuery query(db);
    if (!isPostgreSQL()) {
        // WAL lets readers go on while one connection writes; FULL makes a
        // commit durable before the server answers 2xx, also across a power
        // cut, not only a killed process.
        query.exec(QStringLiteral("PRAGMA journal_mode=WAL"));
        query.exec(QStringLiteral("PRAGMA synchronous=FULL"));
        query.exec(QStringLiteral("PRAGMA foreign_keys=ON"));
    } else {
        query.exec(QStringLiteral("SET TIME ZONE 'UTC'"));
    }
    return db;
}

bool Database::open(QString *error)
{
    if (!isPostgreSQL()) {
        const QFileInfo file(where.sqliteFile);
        if (!file.dir().exists()) {
            *error = QStringLiteral("no such folder: ") + file.dir().path();
            return false;
        }
    }
    QSqlDatabase db = connection();
    if (!db.isOpen()) {
        *error = QStringLiteral("cannot open ") + where.describe() + QStringLiteral(": ") +
                 db.lastError().text();
        return false;
    }
    return migrate(*this, error);
}

bool Database::exec(QSqlQuery &query, const QString &sql, std::initializer_list<QVariant> values)
{
    query = QSqlQuery(connection());
    if (!query.prepare(sql)) {
        qWarning().noquote() << "Query cannot be prepared:" << query.lastError().text();
        failures.fetch_add(1, std::memory_order_relaxed);
        return false;
    }
    for (const QVariant &value : values) {
        // A null QString is an empty text here; SQL NULL is asked for with
        // an invalid QVariant, so that no text column gets NULL by accident.
        if (value.userType() == QMetaType::QString && value.isNull())
            query.addBindValue(QStringLiteral(""));
        else
            query.addBindValue(value);
    }
    return run(query);
}

bool Database::run(QSqlQuery &query)
{
    executed.fetch_add(1, std::memory_order_relaxed);
    if (!query.exec()) {
        qWarning().noquote() << "Query failed:" << query.lastError().text();
        failures.fetch_add(1, std::memory_order_relaxed);
        return false;
    }
    return true;
}

QString Database::lastError() const
{
    return QSqlDatabase::database(connectionName(), false).lastError().text();
}

int Database::schemaVersion()
{
    QSqlQuery query;
    if (!exec(query, QStringLiteral("SELECT COALESCE(MAX(version), 0) FROM schema_migrations")) ||
        !query.next())
        return 0;
    return query.value(0).toInt();
}

} // namespace Cloud
