#pragma once

#include <QByteArray>
#include <QString>
#include <QVector>

namespace Cloud {

class Database;

// A result document exactly as the probe posted it.
struct StoredResult
{
    qint64 id = 0;
    QString probeCode;
    QString resultName;
    qint64 receivedMs = 0;
    QString testCode;
    QByteArray document;
};

struct ResultFilter
{
    QString probeCode;
    QString resultName; // empty: every type
    qint64 fromMs = 0;
    qint64 toMs = 0; // 0: up to now
    int limit = 1000;
};

class ResultStore
{
public:
    explicit ResultStore(Database &database) : database(database) {}

    // True once the row is committed.
    bool store(const StoredResult &result);
    QVector<StoredResult> query(const ResultFilter &filter);
    // The newest result of each type the probe has posted.
    QVector<StoredResult> latestOfEachType(const QString &probeCode);

    // Drops what is older than the retention period: whole day partitions
    // on PostgreSQL, rows in bounded batches on SQLite. Also makes the
    // partitions of the next days. Answers how many rows or partitions went.
    int sweep(qint64 nowMs, int retentionDays);

private:
    int sweepPartitions(qint64 nowMs, int retentionDays);

    Database &database;
};

} // namespace Cloud
