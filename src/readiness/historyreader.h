#pragma once

#include "readiness/latestresults.h"

#include <QDateTime>
#include <QHash>
#include <QString>
#include <QStringList>
#include <QVector>

namespace Readiness {

// One figure of one result, for a chart.
struct SeriesPoint
{
    QDateTime time;
    double value = 0.0;
};

// Reads the local history for the report and the window. Queries use the
// (type, time) index, so a month of history answers in milliseconds.
class HistoryReader
{
public:
    // driver: the Qt SQL driver; a build whose Qt lacks it has no history.
    explicit HistoryReader(const QString &path, const QString &driver = QStringLiteral("QSQLITE"));
    ~HistoryReader();
    HistoryReader(const HistoryReader &) = delete;
    HistoryReader &operator=(const HistoryReader &) = delete;

    // False with errorString() set when the file is missing or not a history,
    // or when this build cannot read a history at all.
    bool open();
    QString errorString() const { return error; }
    bool isMissing() const { return missing; }

    // The newest successful result of each type finished after since.
    LatestResults latest(const QDateTime &since, const QDateTime &now);
    // The named figures of every successful result of one type in
    // [from, to], oldest first; a result without a figure gives no point
    // for it.
    QHash<QString, QVector<SeriesPoint>> series(const QString &type, const QStringList &keys,
                                                const QDateTime &from, const QDateTime &to);
    // Rows of any outcome in [from, to].
    int count(const QDateTime &from, const QDateTime &to);

private:
    QString path;
    QString driver;
    QString connectionName;
    QString error;
    bool missing = false;
};

} // namespace Readiness
