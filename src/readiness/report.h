#pragma once

#include "readiness/historyreader.h"
#include "readiness/latestresults.h"
#include "readiness/verdict.h"

#include <QDateTime>
#include <QString>
#include <QVector>

namespace Readiness {

// Series of one chart differ by colour and by their line and marker, so
// that they stay apart without colour vision or on a grey print.
struct ChartSeries
{
    enum class Marker { Circle, Square };

    QString name;
    QString colour; // CSS colour
    QVector<SeriesPoint> points;
    bool dashed = false;
    Marker marker = Marker::Circle;
};

struct Chart
{
    QString title;
    QString unit;
    QVector<ChartSeries> series;
};

// Everything one report shows, whatever its form.
struct Report
{
    QString database;
    QDateTime generated; // UTC
    QDateTime since;     // UTC
    int results = 0;     // rows of any outcome in the period
    QVector<Verdict> verdicts;
    LatestResults latest;
    QVector<Chart> charts;
};

// The charts of the report and the window's History tab: UDP ping loss and
// round trip, stream jitter and loss per direction, in [from, to].
QVector<Chart> historyCharts(HistoryReader &reader, const QDateTime &from, const QDateTime &to);

Report buildReport(HistoryReader &reader, const QString &database, const QDateTime &since,
                   const QDateTime &now);

// 0 all known verdicts green, 1 any amber, 2 any red, 3 no data at all.
int exitStatusOf(const Report &report);

// The figures of a result document worth showing, without the envelope.
QJsonObject figuresOf(const QJsonObject &document);
// One figure as text: numbers to six significant digits, booleans as words.
QString figureText(const QJsonValue &value);

} // namespace Readiness
