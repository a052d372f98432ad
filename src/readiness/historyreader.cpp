#include "readiness/historyreader.h"

#include <QCoreApplication>
#include <QFileInfo>
#include <QJsonDocument>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QUuid>

namespace Readiness {

namespace {
HistoryRecord recordOf(const QSqlQuery &query)
{
    HistoryRecord record;
    record.time = QDateTime::fromMSecsSinceEpoch(query.value(0).toLongLong(), Qt::UTC);
    record.type = query.value(1).toString();
    record.destination = query.value(2).toString();
    record.testCode = QUuid::fromString(query.value(3).toString());
    record.origin = query.value(4).toString();
    record.success = query.value(5).toInt() != 0;
    record.document = QJsonDocument::fromJson(query.value(6).toByteArray()).object();
    return record;
}
} // namespace

HistoryReader::HistoryReader(const QString &path)
    : path(path), connectionName(QStringLiteral("history-reader-") + QUuid::createUuid().toString())
{
}

HistoryReader::~HistoryReader()
{
    if (!QSqlDatabase::contains(connectionName))
        return;
    QSqlDatabase::database(connectionName, false).close();
    QSqlDatabase::removeDatabase(connectionName);
}

bool HistoryReader::open()
{
    const QFileInfo file(path);
    if (!file.exists()) {
        missing = true;
        error = QCoreApplication::translate("Readiness", "There is no history at %1: the probe "
                                                         "has not stored a result there yet.")
                    .arg(path);
        return false;
    }
    if (!file.isReadable()) {
        error = QCoreApplication::translate("Readiness", "The history %1 cannot be read: "
                                                         "permission denied.")
                    .arg(path);
        return false;
    }
    QSqlDatabase database = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), connectionName);
    database.setDatabaseName(path);
    database.setConnectOptions(QStringLiteral("QSQLITE_BUSY_TIMEOUT=2000"));
    QSqlQuery probe(database);
    if (!database.open() ||
        !probe.exec(QStringLiteral("SELECT count(*) FROM sqlite_master WHERE name = 'results'")) ||
        !probe.next() || probe.value(0).toInt() != 1) {
        const QString detail =
            probe.lastError().isValid() ? probe.lastError().text() : database.lastError().text();
        error = QCoreApplication::translate("Readiness", "The history %1 cannot be read: %2")
                    .arg(path, detail.isEmpty() ? QCoreApplication::translate(
                                                      "Readiness", "it holds no results table")
                                                : detail);
        return false;
    }
    return true;
}

LatestResults HistoryReader::latest(const QDateTime &since, const QDateTime &now)
{
    LatestResults latest;
    latest.now = now;
    QSqlQuery query(QSqlDatabase::database(connectionName, false));
    // The newest successful row per type; the bare column values come from
    // the row that holds max(time), a documented SQLite guarantee.
    query.prepare(QStringLiteral("SELECT max(time), type, destination, test_code, origin, "
                                 "success, document FROM results WHERE success = 1 AND time >= ? "
                                 "GROUP BY type"));
    query.addBindValue(since.toMSecsSinceEpoch());
    if (!query.exec()) {
        error = query.lastError().text();
        return latest;
    }
    while (query.next()) {
        HistoryRecord record = recordOf(query);
        latest.byType.insert(record.type, record);
    }
    return latest;
}

QHash<QString, QVector<SeriesPoint>> HistoryReader::series(const QString &type,
                                                           const QStringList &keys,
                                                           const QDateTime &from,
                                                           const QDateTime &to)
{
    QHash<QString, QVector<SeriesPoint>> series;
    for (const QString &key : keys)
        series.insert(key, {});
    QSqlQuery query(QSqlDatabase::database(connectionName, false));
    query.setForwardOnly(true);
    query.prepare(QStringLiteral("SELECT time, document FROM results WHERE type = ? AND "
                                 "success = 1 AND time BETWEEN ? AND ? ORDER BY time"));
    query.addBindValue(type);
    query.addBindValue(from.toMSecsSinceEpoch());
    query.addBindValue(to.toMSecsSinceEpoch());
    if (!query.exec()) {
        error = query.lastError().text();
        return series;
    }
    while (query.next()) {
        const QDateTime time = QDateTime::fromMSecsSinceEpoch(query.value(0).toLongLong(), Qt::UTC);
        const QJsonObject document = QJsonDocument::fromJson(query.value(1).toByteArray()).object();
        for (const QString &key : keys) {
            const QJsonValue value = document.value(key);
            if (value.isDouble())
                series[key].append({time, value.toDouble()});
        }
    }
    return series;
}

int HistoryReader::count(const QDateTime &from, const QDateTime &to)
{
    QSqlQuery query(QSqlDatabase::database(connectionName, false));
    query.prepare(QStringLiteral("SELECT count(*) FROM results WHERE time BETWEEN ? AND ?"));
    query.addBindValue(from.toMSecsSinceEpoch());
    query.addBindValue(to.toMSecsSinceEpoch());
    if (!query.exec() || !query.next())
        return 0;
    return query.value(0).toInt();
}

} // namespace Readiness
