#include "readiness/historywriter.h"
#include "readiness/historydatabase.h"

#include <QDebug>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QUuid>

#ifndef Q_OS_WIN
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <unistd.h>
#endif

namespace Readiness {

namespace {
constexpr qint64 warningIntervalS = 3600;
constexpr qint64 pruneIntervalS = 3600;
} // namespace

HistoryWriter::HistoryWriter(const QString &path, Options options)
    : path(path), options(std::move(options)),
      connectionName(QStringLiteral("history-writer-") + QUuid::createUuid().toString()),
      driverAvailable(QSqlDatabase::isDriverAvailable(this->options.driver))
{
    // Not a fault that may heal: asking again per result would only repeat
    // Qt's own complaint about the missing driver.
    if (!driverAvailable)
        qWarning().noquote() << "HistoryWriter - the local history is not available in this build"
                             << "(no" << this->options.driver
                             << "database driver); tests carry on without it";
}

HistoryWriter::~HistoryWriter()
{
    close();
}

void HistoryWriter::write(const HistoryRecord &record)
{
    const QDateTime now = options.clock();
    if (!driverAvailable || !open()) {
        emit written(false);
        return;
    }
    QString error;
    {
        QSqlQuery insert(QSqlDatabase::database(connectionName, false));
        insert.prepare(QStringLiteral("INSERT INTO results (time, type, destination, test_code, "
                                      "origin, success, document) VALUES (?, ?, ?, ?, ?, ?, ?)"));
        insert.addBindValue(record.time.toMSecsSinceEpoch());
        insert.addBindValue(record.type);
        insert.addBindValue(record.destination);
        insert.addBindValue(record.testCode.toString(QUuid::WithoutBraces));
        insert.addBindValue(record.origin);
        insert.addBindValue(record.success ? 1 : 0);
        insert.addBindValue(
            QString::fromUtf8(QJsonDocument(record.document).toJson(QJsonDocument::Compact)));
        if (!insert.exec())
            error = insert.lastError().text();
    }
    if (!error.isNull()) {
        fault(QStringLiteral("write"), error);
        // A corrupt file or a vanished folder may heal (or be replaced);
        // opening afresh next time finds out.
        close();
        emit written(false);
        return;
    }
    pruneIfDue(now);
    keepWithinSize();
    emit written(true);
}

bool HistoryWriter::open()
{
    if (opened)
        return true;
    if (!createPrivately())
        return false;

    QSqlDatabase database = QSqlDatabase::addDatabase(options.driver, connectionName);
    database.setDatabaseName(path);
    database.setConnectOptions(
        QStringLiteral("QSQLITE_BUSY_TIMEOUT=%1").arg(options.busyTimeoutMs));
    QSqlQuery pragma(database);
    // In WAL mode a normal sync keeps the file sound; at worst a power cut
    // loses the last rows, which is no reason to flush the disk per result.
    // The page cache is the daemon's only memory that grows with the
    // history: SQLite keeps every page it has touched up to the cache's
    // size, 2 MB by default, which a month of results takes hours to fill
    // and looks like a leak meanwhile. The writer only appends and trims
    // the oldest rows, so a small cache holds every page it needs again.
    if (!database.open() || !pragma.exec(QStringLiteral("PRAGMA journal_mode=WAL")) ||
        !pragma.exec(QStringLiteral("PRAGMA synchronous=NORMAL")) ||
        !pragma.exec(QStringLiteral("PRAGMA cache_size=-%1").arg(pageCacheKiB)) ||
        !createHistorySchema(database)) {
        const QString error = database.isOpen()
                                  ? (pragma.lastError().isValid() ? pragma.lastError().text()
                                                                  : database.lastError().text())
                                  : database.lastError().text();
        fault(QStringLiteral("open"), error);
        pragma = QSqlQuery();
        database = QSqlDatabase();
        QSqlDatabase::removeDatabase(connectionName);
        return false;
    }
    opened = true;
    return true;
}

// Created owner-only before SQLite sees it: results name the customer's
// addresses, and SQLite gives its WAL and shared-memory files the database
// file's mode. Created with that mode in one step, so that it is never
// readable by others, not even between creating and restricting it.
bool HistoryWriter::createPrivately()
{
    // A new Windows account has no folder for it in its application data,
    // and nothing else makes one there: the settings are a registry key.
    const QString folder = QFileInfo(path).absolutePath();
    if (!QDir().mkpath(folder)) {
        fault(QStringLiteral("create"),
              QStringLiteral("its folder %1 cannot be made").arg(QDir::toNativeSeparators(folder)));
        return false;
    }
#ifdef Q_OS_WIN
    if (!QFile::exists(path)) {
        QFile file(path);
        if (!file.open(QIODevice::WriteOnly)) {
            fault(QStringLiteral("create"), file.errorString());
            return false;
        }
        file.close();
    }
    QFile::setPermissions(path, QFileDevice::ReadOwner | QFileDevice::WriteOwner);
#else
    const int fd = ::open(QFile::encodeName(path).constData(),
                          O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd >= 0) {
        ::close(fd);
    } else if (errno != EEXIST) {
        fault(QStringLiteral("create"), QString::fromLocal8Bit(std::strerror(errno)));
        return false;
    } else if (!QFileInfo(path).isSymLink()) {
        // A history an older version created with the umask is made
        // private too; a link is left alone rather than followed.
        QFile::setPermissions(path, QFileDevice::ReadOwner | QFileDevice::WriteOwner);
    }
#endif
    return true;
}

void HistoryWriter::close()
{
    if (!QSqlDatabase::contains(connectionName))
        return;
    {
        QSqlDatabase database = QSqlDatabase::database(connectionName, false);
        database.close();
    }
    QSqlDatabase::removeDatabase(connectionName);
    opened = false;
}

void HistoryWriter::pruneIfDue(const QDateTime &now)
{
    if (lastPrune.isValid() && lastPrune.secsTo(now) < pruneIntervalS)
        return;
    lastPrune = now;
    QSqlQuery prune(QSqlDatabase::database(connectionName, false));
    prune.setForwardOnly(true);
    prune.prepare(QStringLiteral("DELETE FROM results WHERE time < ?"));
    prune.addBindValue(now.addDays(-historyRetentionDays).toMSecsSinceEpoch());
    if (!prune.exec())
        fault(QStringLiteral("prune"), prune.lastError().text());
}

void HistoryWriter::keepWithinSize()
{
    const QSqlDatabase database = QSqlDatabase::database(connectionName, false);
    const auto pragma = [&database](const char *name) -> qint64 {
        QSqlQuery query(database);
        if (!query.exec(QStringLiteral("PRAGMA %1").arg(QLatin1String(name))) || !query.next())
            return -1;
        return query.value(0).toLongLong();
    };
    const qint64 pageSize = pragma("page_size");
    // Each round deletes a tenth of the rows, oldest first; freed pages are
    // reused by the next rows, so the file stays near the bound.
    for (int round = 0; round < 20; ++round) {
        const qint64 pages = pragma("page_count");
        const qint64 free = pragma("freelist_count");
        if (pageSize <= 0 || pages < 0 || free < 0 || (pages - free) * pageSize <= options.maxBytes)
            return;
        QSqlQuery prune(database);
        if (!prune.exec(QStringLiteral(
                "DELETE FROM results WHERE id IN (SELECT id FROM results ORDER BY time, id LIMIT "
                "max(1, (SELECT count(*) FROM results) / 10))"))) {
            fault(QStringLiteral("prune"), prune.lastError().text());
            return;
        }
        if (prune.numRowsAffected() <= 0)
            return;
    }
}

void HistoryWriter::fault(const QString &what, const QString &detail)
{
    const QDateTime now = options.clock();
    if (lastWarning.isValid() && lastWarning.secsTo(now) < warningIntervalS)
        return;
    lastWarning = now;
    qWarning().noquote() << "HistoryWriter - cannot" << what << "the local history"
                         << ("\"" + path + "\"")
                         << "(" + detail + "); tests carry on, this is logged once an hour";
}

} // namespace Readiness
