#pragma once

#include "readiness/historyrecord.h"

#include <QDateTime>
#include <QObject>
#include <QString>

#include <functional>

namespace Readiness {

// Writes finished tests into the local history on the thread it lives on.
// Every fault (unwritable, locked, full or corrupt database) is logged at
// most once an hour and otherwise swallowed: the history is a convenience
// for the customer and must never stand in the way of testing. A build
// without the database driver says so once and keeps no history.
class HistoryWriter : public QObject
{
    Q_OBJECT
public:
    struct Options
    {
        // How long a write waits for another connection's lock.
        int busyTimeoutMs = 2000;
        std::function<QDateTime()> clock = [] { return QDateTime::currentDateTimeUtc(); };
        // The Qt SQL driver the history is kept with.
        QString driver = QStringLiteral("QSQLITE");
        // Beyond this the oldest rows go first, whatever their age: results
        // are small, but a month of large ones must not fill the disk.
        qint64 maxBytes = 200LL * 1024 * 1024;
    };

    // What SQLite may keep of the history's pages in memory.
    static constexpr int pageCacheKiB = 512;

    HistoryWriter(const QString &path, Options options);
    ~HistoryWriter() override;

    void write(const HistoryRecord &record);

signals:
    void written(bool stored);

private:
    bool open();
    void close();
    bool createPrivately();
    void pruneIfDue(const QDateTime &now);
    void keepWithinSize();
    void fault(const QString &what, const QString &detail);

    QString path;
    Options options;
    QString connectionName;
    bool opened = false;
    bool driverAvailable = false;
    QDateTime lastPrune;
    QDateTime lastWarning;
};

} // namespace Readiness
