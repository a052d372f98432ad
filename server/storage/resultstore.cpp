#include "storage/resultstore.h"

#include "storage/database.h"

#include <QDateTime>
#include <QDebug>
#include <QRegularExpression>

namespace Cloud {

namespace {

constexpr qint64 dayMs = 24 * 3600 * 1000;

StoredResult resultOf(const QSqlQuery &query)
{
    return StoredResult{query.value(0).toLongLong(), query.value(1).toString(),
                        query.value(2).toString(),   query.value(3).toLongLong(),
                        query.value(4).toString(),   query.value(5).toString().toUtf8()};
}

const QString columns = QStringLiteral(
    "SELECT id, probe_code, result_name, received_ms, test_code, document FROM results ");

} // namespace

bool ResultStore::store(const StoredResult &result)
{
    QSqlQuery query;
    return database.exec(query,
                         QStringLiteral("INSERT INTO results (probe_code, result_name,"
                                        " received_ms, test_code, document)"
                                        " VALUES (?, ?, ?, ?, ?)"),
                         {result.probeCode, result.resultName, result.receivedMs, result.testCode,
                          QString::fromUtf8(result.document)});
}

QVector<StoredResult> ResultStore::query(const ResultFilter &filter)
{
    QStringList conditions{QStringLiteral("probe_code = ?"), QStringLiteral("received_ms >= ?"),
                           QStringLiteral("received_ms <= ?")};
    QVariantList values{filter.probeCode, filter.fromMs,
                        filter.toMs > 0 ? filter.toMs : QDateTime::currentMSecsSinceEpoch()};
    if (!filter.resultName.isEmpty()) {
        conditions << QStringLiteral("result_name = ?");
        values << filter.resultName;
    }
    QSqlQuery query(database.connection());
    query.prepare(columns + QStringLiteral("WHERE ") + conditions.join(QStringLiteral(" AND ")) +
                  QStringLiteral(" ORDER BY received_ms, id LIMIT ?"));
    for (const QVariant &value : values)
        query.addBindValue(value);
    query.addBindValue(qBound(1, filter.limit, 100000));
    QVector<StoredResult> results;
    if (query.exec())
        while (query.next())
            results << resultOf(query);
    return results;
}

QVector<StoredResult> ResultStore::latestOfEachType(const QString &probeCode)
{
    QVector<StoredResult> results;
    QSqlQuery query;
    if (database.exec(query,
                      columns + QStringLiteral("WHERE id IN (SELECT MAX(id) FROM results"
                                               " WHERE probe_code = ? GROUP BY result_name)"
                                               " ORDER BY result_name"),
                      {probeCode}))
        while (query.next())
            results << resultOf(query);
    return results;
}

int ResultStore::sweep(qint64 nowMs, int retentionDays)
{
    if (database.isPostgreSQL())
        return sweepPartitions(nowMs, retentionDays);
    const qint64 cutoff = nowMs - qint64(retentionDays) * dayMs;
    int removed = 0;
    // Bounded batches keep each write transaction short, so posts that come
    // in meanwhile wait milliseconds, not the whole sweep.
    for (int batch = 0; batch < 1000; ++batch) {
        QSqlQuery query;
        if (!database.exec(query,
                           QStringLiteral("DELETE FROM results WHERE id IN (SELECT id FROM results"
                                          " WHERE received_ms < ? LIMIT 5000)"),
                           {cutoff}))
            break;
        const int rows = query.numRowsAffected();
        removed += rows;
        if (rows < 5000)
            break;
    }
    return removed;
}

int ResultStore::sweepPartitions(qint64 nowMs, int retentionDays)
{
    const qint64 today = nowMs / dayMs;
    QSqlQuery query(database.connection());
    for (qint64 day = today - 1; day <= today + 2; ++day) {
        const QString name = QStringLiteral("results_d%1").arg(day);
        query.exec(QStringLiteral("CREATE TABLE IF NOT EXISTS %1 PARTITION OF results"
                                  " FOR VALUES FROM (%2) TO (%3)")
                       .arg(name)
                       .arg(day * dayMs)
                       .arg((day + 1) * dayMs));
    }
    int dropped = 0;
    if (!query.exec(QStringLiteral("SELECT c.relname FROM pg_inherits i"
                                   " JOIN pg_class c ON c.oid = i.inhrelid"
                                   " JOIN pg_class p ON p.oid = i.inhparent"
                                   " WHERE p.relname = 'results'")))
        return 0;
    QStringList old;
    static const QRegularExpression dayName(QStringLiteral("^results_d(\\d+)$"));
    while (query.next()) {
        const auto match = dayName.match(query.value(0).toString());
        if (match.hasMatch() && match.captured(1).toLongLong() + 1 + retentionDays <= today)
            old << match.captured(0);
    }
    for (const QString &name : old) {
        QSqlQuery drop(database.connection());
        if (drop.exec(QStringLiteral("DROP TABLE %1").arg(name)))
            ++dropped;
    }
    QSqlQuery stray;
    // Rows that landed in the default partition age out like the rest.
    database.exec(stray, QStringLiteral("DELETE FROM results_default WHERE received_ms < ?"),
                  {nowMs - qint64(retentionDays) * dayMs});
    return dropped;
}

} // namespace Cloud
