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

HistoryReader::HistoryReader(const QString &path, const QString &driver)
    : path(path), driver(driver),
      connectionName(QStringLiteral("history-reader-") + QUuid::createUuid().toString())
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
    // Checked first: without the driver no history file is ever written, and
    // "nothing stored yet" would promise verdicts that never come.
    if (!QSqlDatabase::isDriverAvailable(driver)) {
        error = QCoreApplication::translate("Readiness",
                                            "The local history is not available in this build: "
                                            "there are no verdicts or charts without it.");
        return false;
    }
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
    QSqlDatabase database = QSqlDatabase::addDatabase(driver, connectionName);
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
    const QSqlDatabase database = QSqlDatabase::database(connectionName, false);
    QStringList types;
    {
        // Answered from the (type, time) index alone.
        QSqlQuery query(database);
        query.setForwardOnly(true);
        if (!query.exec(QStringLiteral("SELECT DISTINCT type FROM results"))) {
            error = query.lastError().text();
            return latest;
        }
        while (query.next())
            types << query.value(0).toString();
    }
    // One index lookup per type, so that the month's documents are never read.
    QSqlQuery query(database);
    query.setForwardOnly(true);
    query.prepare(QStringLiteral("SELECT time, type, destination, test_code, origin, success, "
                                 "document FROM results WHERE type = ? AND time >= ? AND "
                                 "success = 1 ORDER BY time DESC LIMIT 1"));
    for (const QString &type : qAsConst(types)) {
        query.addBindValue(type);
        query.addBindValue(since.toMSecsSinceEpoch());
        if (!query.exec()) {
            error = query.lastError().text();
            return latest;
        }
        if (query.next())
            latest.byType.insert(type, recordOf(query));
        query.finish();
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
    // SQLite picks the figures out of the documents itself, which is far
    // cheaper than parsing every document here.
    QStringList columns;
    for (int i = 0; i < keys.size(); ++i)
        columns << QStringLiteral("json_extract(document, ?)");
    QSqlQuery query(QSqlDatabase::database(connectionName, false));
    query.setForwardOnly(true);
    query.prepare(QStringLiteral("SELECT time, %1 FROM results WHERE type = ? AND success = 1 "
                                 "AND time BETWEEN ? AND ? ORDER BY time")
                      .arg(columns.join(QStringLiteral(", "))));
    for (const QString &key : keys)
        query.addBindValue(QStringLiteral("$.\"%1\"").arg(key));
    query.addBindValue(type);
    query.addBindValue(from.toMSecsSinceEpoch());
    query.addBindValue(to.toMSecsSinceEpoch());
    if (!query.exec()) {
        error = query.lastError().text();
        return series;
    }
    while (query.next()) {
        const QDateTime time = QDateTime::fromMSecsSinceEpoch(query.value(0).toLongLong(), Qt::UTC);
        for (int i = 0; i < keys.size(); ++i) {
            const QVariant value = query.value(i + 1);
            // Absent figures (jitter of a stream that got too few packets)
            // come back as NULL; text or booleans are no chart values.
            if (value.isNull() || value.type() == QVariant::String)
                continue;
            series[keys.at(i)].append({time, value.toDouble()});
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
