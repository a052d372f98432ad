#pragma once

#include "readiness/latestresults.h"

#include <QDateTime>
#include <QHash>
#include <QString>
#include <QStringList>
#include <QVector>
#include <memory>

namespace Readiness {

// One figure of one result, for a chart.
struct SeriesPoint
{
    QDateTime time;
    double value = 0.0;
};

// Reads the local history for the report and the window. Queries use the
// (type, time) index, so a month of history answers in milliseconds.
//
// The file is outside text: anyone who can write it (or plant one where
// --database points) chooses what SQLite runs. So it is opened read-only,
// `results` must be a plain table with the writer's columns (a view could run
// any query), every read is bounded in rows and bytes, and on Linux a query
// that runs longer than a few seconds is interrupted.
class HistoryReader
{
public:
    // What one read may return at most.
    static constexpr int maxRunsPerType = 2016; // a UDP ping every 5 minutes for a week
    static constexpr int maxTypes = 32;
    static constexpr int maxPointsPerSeries = 100000;
    static constexpr qint64 maxDocumentBytes = 256 * 1024;
    static constexpr qint64 maxBytesPerRead = 32 * 1024 * 1024;
    static constexpr int defaultQueryTimeLimitMs = 10000;

    // driver: the Qt SQL driver; a build whose Qt lacks it has no history.
    // queryTimeLimitMs: how long one read may run before it is interrupted
    // (where the build can interrupt it).
    explicit HistoryReader(const QString &path, const QString &driver = QStringLiteral("QSQLITE"),
                           int queryTimeLimitMs = defaultQueryTimeLimitMs);
    ~HistoryReader();
    HistoryReader(const HistoryReader &) = delete;
    HistoryReader &operator=(const HistoryReader &) = delete;

    // Whether this build can interrupt a query at its time limit.
    static bool canInterrupt();

    // False with errorString() set when the file is missing or not a history,
    // or when this build cannot read a history at all.
    bool open();
    QString errorString() const { return error; }
    bool isMissing() const { return missing; }

    // The newest successful result of each type up to now, whatever its
    // age, and the successful runs of the freshness window before now of
    // the types judged by their median. Rows dated after now (a clock that
    // was ahead) are left out.
    LatestResults latest(const QDateTime &now);
    // The named figures of every successful result of one type in
    // [from, to], oldest first; a result without a figure gives no point
    // for it.
    QHash<QString, QVector<SeriesPoint>> series(const QString &type, const QStringList &keys,
                                                const QDateTime &from, const QDateTime &to);
    // Rows of any outcome in [from, to].
    int count(const QDateTime &from, const QDateTime &to);
    // True once a query after open() failed or hit a bound; errorString()
    // says why. What was read until then is incomplete.
    bool failed() const { return queryFailed; }

private:
    void fail(const QString &detail);
    bool schemaIsTheWriters();

    QString path;
    QString driver;
    QString connectionName;
    QString error;
    bool missing = false;
    bool queryFailed = false;
    struct Watchdog;
    std::unique_ptr<Watchdog> watchdog;
};

} // namespace Readiness
