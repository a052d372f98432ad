#include "readiness/historyreader.h"
#include "readiness/runfigures.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QJsonDocument>
#include <QSqlDatabase>
#include <QSqlDriver>
#include <QSqlError>
#include <QSqlQuery>
#include <QUuid>

#include <algorithm>
#include <iterator>

#ifdef QOVA_SQLITE_WATCHDOG
#include <sqlite3.h>
#endif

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

// The writer's columns: name, declared type, NOT NULL, part of the key.
struct Column
{
    const char *name;
    const char *type;
    bool notNull;
    bool key;
};
constexpr Column writersColumns[] = {
    {"id", "INTEGER", false, true},      {"time", "INTEGER", true, false},
    {"type", "TEXT", true, false},       {"destination", "TEXT", true, false},
    {"test_code", "TEXT", true, false},  {"origin", "TEXT", true, false},
    {"success", "INTEGER", true, false}, {"document", "TEXT", true, false},
};

const char selectedColumns[] =
    "SELECT time, type, destination, test_code, origin, success, document FROM results ";
// Rows whose texts could not come from the probe are not read at all.
const char boundedRow[] = "length(document) <= ? AND length(type) <= 64 AND "
                          "length(destination) <= 1024 AND length(origin) <= 64 AND "
                          "length(test_code) <= 64";
} // namespace

// Interrupts a query that runs past its time: a file that makes SQLite work
// for minutes (a huge table without its index, a crafted page layout) must
// not hang the tool or the window.
struct HistoryReader::Watchdog
{
    QElapsedTimer clock;
    int limitMs = defaultQueryTimeLimitMs;
    bool expired = false;

    void restart()
    {
        expired = false;
        clock.start();
    }

#ifdef QOVA_SQLITE_WATCHDOG
    static int check(void *self)
    {
        auto *watchdog = static_cast<Watchdog *>(self);
        if (watchdog->clock.hasExpired(watchdog->limitMs))
            watchdog->expired = true;
        return watchdog->expired ? 1 : 0;
    }

    void install(const QSqlDatabase &database)
    {
        const QVariant handle = database.driver()->handle();
        if (!handle.isValid() || qstrcmp(handle.typeName(), "sqlite3*") != 0)
            return;
        if (sqlite3 *connection = *static_cast<sqlite3 *const *>(handle.constData()))
            sqlite3_progress_handler(connection, 1000, &Watchdog::check, this);
    }
#else
    void install(const QSqlDatabase &) {}
#endif
};

HistoryReader::HistoryReader(const QString &path, const QString &driver, int queryTimeLimitMs)
    : path(path), driver(driver),
      connectionName(QStringLiteral("history-reader-") + QUuid::createUuid().toString()),
      watchdog(std::make_unique<Watchdog>())
{
    watchdog->limitMs = queryTimeLimitMs;
}

bool HistoryReader::canInterrupt()
{
#ifdef QOVA_SQLITE_WATCHDOG
    return true;
#else
    return false;
#endif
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
        // Every build ships the driver (on Windows in the program's
        // sqldrivers folder), so a missing one means a damaged installation.
        error = QCoreApplication::translate(
            "Readiness", "The local history is not available: the SQLite database driver is "
                         "missing from this installation. There are no verdicts or charts "
                         "without it.");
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
    database.setConnectOptions(QStringLiteral("QSQLITE_OPEN_READONLY;QSQLITE_BUSY_TIMEOUT=2000"));
    QString detail;
    bool usable = database.open();
    if (!usable) {
        detail = database.lastError().text();
    } else {
        watchdog->install(database);
        watchdog->restart();
        QSqlQuery pragma(database);
        // Functions named in the schema (views, triggers, indexes) stay
        // inert, and nothing is ever written.
        pragma.exec(QStringLiteral("PRAGMA trusted_schema = OFF"));
        pragma.exec(QStringLiteral("PRAGMA query_only = ON"));
        usable = schemaIsTheWriters();
        detail = error;
    }
    if (!usable) {
        error = QCoreApplication::translate("Readiness", "The history %1 cannot be read: %2")
                    .arg(path, detail);
        return false;
    }
    return true;
}

bool HistoryReader::schemaIsTheWriters()
{
    const QSqlDatabase database = QSqlDatabase::database(connectionName, false);
    QSqlQuery query(database);
    if (!query.exec(QStringLiteral("SELECT type, sql FROM sqlite_master WHERE name = 'results'"))) {
        error = query.lastError().text();
        return false;
    }
    if (!query.next()) {
        error = QCoreApplication::translate("Readiness", "it holds no results table");
        return false;
    }
    if (query.value(0).toString() != QLatin1String("table") ||
        query.value(1).toString().startsWith(QLatin1String("CREATE VIRTUAL"),
                                             Qt::CaseInsensitive) ||
        query.next()) {
        error = QCoreApplication::translate("Readiness",
                                            "its results are not a table as the probe writes it");
        return false;
    }
    QSqlQuery columns(database);
    if (!columns.exec(QStringLiteral("PRAGMA table_info(results)"))) {
        error = columns.lastError().text();
        return false;
    }
    int index = 0;
    bool matches = true;
    while (columns.next()) {
        if (index >= int(std::size(writersColumns))) {
            matches = false;
            break;
        }
        const Column &expected = writersColumns[index++];
        matches = matches && columns.value(1).toString() == QLatin1String(expected.name) &&
                  columns.value(2).toString().compare(QLatin1String(expected.type),
                                                      Qt::CaseInsensitive) == 0 &&
                  (columns.value(3).toInt() != 0) == expected.notNull &&
                  (columns.value(5).toInt() != 0) == expected.key;
    }
    if (!matches || index != int(std::size(writersColumns))) {
        error = QCoreApplication::translate("Readiness", "its results table has other columns "
                                                         "than the probe writes");
        return false;
    }
    return true;
}

void HistoryReader::fail(const QString &detail)
{
    queryFailed = true;
    error = watchdog->expired
                ? QCoreApplication::translate("Readiness", "reading the history %1 took longer "
                                                           "than %2 s")
                      .arg(path)
                      .arg(watchdog->limitMs / 1000.0)
                : QCoreApplication::translate("Readiness", "reading the history %1 failed: %2")
                      .arg(path, detail);
}

LatestResults HistoryReader::latest(const QDateTime &now)
{
    LatestResults latest;
    latest.now = now;
    if (queryFailed)
        return latest;
    watchdog->restart();
    const QSqlDatabase database = QSqlDatabase::database(connectionName, false);
    const qint64 nowMs = now.toMSecsSinceEpoch();
    QStringList types;
    {
        // Answered from the (type, time) index alone.
        QSqlQuery query(database);
        query.setForwardOnly(true);
        query.prepare(QStringLiteral("SELECT DISTINCT type FROM results WHERE length(type) <= 64 "
                                     "LIMIT ?"));
        query.addBindValue(maxTypes + 1);
        if (!query.exec()) {
            fail(query.lastError().text());
            return latest;
        }
        while (query.next())
            types << query.value(0).toString();
        if (types.size() > maxTypes) {
            fail(QCoreApplication::translate("Readiness", "more than %1 kinds of results")
                     .arg(maxTypes));
            return latest;
        }
    }
    qint64 bytes = 0;
    const auto take = [&](const QSqlQuery &query) {
        bytes += query.value(6).toByteArray().size();
        if (bytes <= maxBytesPerRead)
            return true;
        fail(QCoreApplication::translate("Readiness", "one read would return more than %1 MiB")
                 .arg(maxBytesPerRead / (1024 * 1024)));
        return false;
    };
    // One index lookup per type, so that the month's documents are never read.
    QSqlQuery newest(database);
    newest.setForwardOnly(true);
    newest.prepare(QLatin1String(selectedColumns) +
                   QStringLiteral("WHERE type = ? AND time <= ? AND success = 1 AND %1 "
                                  "ORDER BY time DESC LIMIT 1")
                       .arg(QLatin1String(boundedRow)));
    for (const QString &type : qAsConst(types)) {
        newest.addBindValue(type);
        newest.addBindValue(nowMs);
        newest.addBindValue(maxDocumentBytes);
        if (!newest.exec()) {
            fail(newest.lastError().text());
            return latest;
        }
        if (newest.next()) {
            if (!take(newest))
                return latest;
            latest.byType.insert(type, recordOf(newest));
        }
        newest.finish();

        // Only what a verdict takes a median of, and only its figures:
        // SQLite picks them out of the week's documents far cheaper than
        // parsing each, and the week's traceroutes or DNS answers are not
        // read at all.
        const QStringList keys = figuresJudgedByMedian(type);
        if (keys.isEmpty())
            continue;
        QStringList figures;
        for (int i = 0; i < keys.size(); ++i)
            figures << QStringLiteral("json_extract(document, ?)");
        QSqlQuery recent(database);
        recent.setForwardOnly(true);
        recent.prepare(QStringLiteral("SELECT time, destination, %1 FROM results WHERE type = ? "
                                      "AND time BETWEEN ? AND ? AND success = 1 AND %2 ORDER BY "
                                      "time DESC LIMIT ?")
                           .arg(figures.join(QStringLiteral(", ")), QLatin1String(boundedRow)));
        for (const QString &key : keys)
            recent.addBindValue(QStringLiteral("$.\"%1\"").arg(key));
        recent.addBindValue(type);
        recent.addBindValue(now.addDays(-freshnessDays).toMSecsSinceEpoch());
        recent.addBindValue(nowMs);
        recent.addBindValue(maxDocumentBytes);
        recent.addBindValue(maxRunsPerType);
        if (!recent.exec()) {
            fail(recent.lastError().text());
            return latest;
        }
        QVector<HistoryRecord> runs;
        while (recent.next()) {
            HistoryRecord run;
            run.time = QDateTime::fromMSecsSinceEpoch(recent.value(0).toLongLong(), Qt::UTC);
            run.type = type;
            run.destination = recent.value(1).toString();
            for (int i = 0; i < keys.size(); ++i) {
                const QVariant value = recent.value(i + 2);
                // Numbers only: a text where a figure belongs is no figure.
                if (!value.isNull() && value.type() != QVariant::String &&
                    value.type() != QVariant::ByteArray)
                    run.document.insert(keys.at(i), value.toDouble());
            }
            runs.append(run);
        }
        if (recent.lastError().isValid()) {
            fail(recent.lastError().text());
            return latest;
        }
        if (!runs.isEmpty())
            latest.recent.insert(type, runs);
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
    if (queryFailed)
        return series;
    watchdog->restart();
    // SQLite picks the figures out of the documents itself, which is far
    // cheaper than parsing every document here.
    QStringList columns;
    for (int i = 0; i < keys.size(); ++i)
        columns << QStringLiteral("json_extract(document, ?)");
    QSqlQuery query(QSqlDatabase::database(connectionName, false));
    query.setForwardOnly(true);
    query.prepare(QStringLiteral("SELECT time, %1 FROM results WHERE type = ? AND success = 1 "
                                 "AND time BETWEEN ? AND ? AND length(document) <= ? "
                                 "ORDER BY time LIMIT ?")
                      .arg(columns.join(QStringLiteral(", "))));
    for (const QString &key : keys)
        query.addBindValue(QStringLiteral("$.\"%1\"").arg(key));
    query.addBindValue(type);
    query.addBindValue(from.toMSecsSinceEpoch());
    query.addBindValue(to.toMSecsSinceEpoch());
    query.addBindValue(maxDocumentBytes);
    query.addBindValue(maxPointsPerSeries);
    if (!query.exec()) {
        fail(query.lastError().text());
        return series;
    }
    while (query.next()) {
        const QDateTime time = QDateTime::fromMSecsSinceEpoch(query.value(0).toLongLong(), Qt::UTC);
        for (int i = 0; i < keys.size(); ++i) {
            const QVariant value = query.value(i + 1);
            // Absent figures (jitter of a stream that got too few packets)
            // come back as NULL; text or booleans are no chart values.
            if (value.isNull() || value.type() == QVariant::String ||
                value.type() == QVariant::ByteArray)
                continue;
            series[keys.at(i)].append({time, value.toDouble()});
        }
    }
    if (query.lastError().isValid())
        fail(query.lastError().text());
    return series;
}

int HistoryReader::count(const QDateTime &from, const QDateTime &to)
{
    if (queryFailed)
        return 0;
    watchdog->restart();
    QSqlQuery query(QSqlDatabase::database(connectionName, false));
    query.prepare(QStringLiteral("SELECT count(*) FROM results WHERE time BETWEEN ? AND ?"));
    query.addBindValue(from.toMSecsSinceEpoch());
    query.addBindValue(to.toMSecsSinceEpoch());
    if (!query.exec() || !query.next()) {
        fail(query.lastError().text());
        return 0;
    }
    return query.value(0).toInt();
}

} // namespace Readiness
