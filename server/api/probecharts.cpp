#include "api/probecharts.h"

#include "readiness/svgchart.h"
#include "storage/resultstore.h"

#include <QJsonDocument>
#include <QJsonObject>

namespace Cloud {

namespace {

// A month of five-minute pings is under 9,000 rows; the chart thins them to
// its pixel columns.
constexpr int mostRows = 20000;

// The report's colours, so that the dashboard and the report read alike.
const QString red = QStringLiteral("#c0392b");
const QString blue = QStringLiteral("#1a4480");
const QString lightBlue = QStringLiteral("#8fb3de");
const QString orange = QStringLiteral("#e67e22");

// Names in English and German, the dashboard's two languages.
struct Words
{
    const char *english;
    const char *german;
    QString in(ProbeCharts::Language language) const
    {
        return QString::fromUtf8(language == ProbeCharts::Language::German ? german : english);
    }
};

struct Line
{
    const char *key;
    Words name;
    QString colour;
    double factor;
};

struct ChartPlan
{
    const char *type;
    Words title;
    const char *unit;
    QVector<Line> lines;
};

const Words loss{"loss", "Verlust"};
const Words sending{"sending", "senden"};
const Words receiving{"receiving", "empfangen"};

const QVector<ChartPlan> &plans()
{
    static const QVector<ChartPlan> all = {
        {"udpping", {"UDP ping loss", "UDP-Ping-Verlust"}, "%", {{"loss_ratio", loss, red, 100.0}}},
        {"udpping",
         {"UDP ping round trip", "UDP-Ping-Umlaufzeit"},
         "ms",
         {{"rtt_avg", {"average", "Mittel"}, blue, 1.0},
          {"rtt_max", {"maximum", "Maximum"}, lightBlue, 1.0}}},
        {"udpstream",
         {"UDP stream jitter", "UDP-Stream-Jitter"},
         "ms",
         {{"upstream_jitter", sending, blue, 1.0}, {"downstream_jitter", receiving, orange, 1.0}}},
        {"udpstream",
         {"UDP stream loss", "UDP-Stream-Verlust"},
         "%",
         {{"upstream_packet_loss_ratio", sending, blue, 100.0},
          {"downstream_packet_loss_ratio", receiving, orange, 100.0}}},
        {"bandwidth",
         {"Bandwidth", "Bandbreite"},
         "Mbit/s",
         {{"up_upstream_bandwidth_avg", sending, blue, 1.0},
          {"down_downstream_bandwidth_avg", receiving, orange, 1.0}}},
    };
    return all;
}

} // namespace

QString ProbeCharts::svg(const QString &probeCode, int index, int days, qint64 nowMs,
                         Language language)
{
    if (index < 0 || index >= count)
        return QString();
    const ChartPlan &plan = plans().at(index);
    const qint64 fromMs = nowMs - qint64(qBound(1, days, longestDays)) * 24 * 3600 * 1000;
    ResultFilter filter;
    filter.probeCode = probeCode;
    filter.resultName = QLatin1String(plan.type);
    filter.fromMs = fromMs;
    filter.toMs = nowMs;
    filter.limit = mostRows;

    Readiness::Chart chart;
    chart.title = plan.title.in(language);
    chart.unit = QLatin1String(plan.unit);
    for (int i = 0; i < plan.lines.size(); ++i) {
        Readiness::ChartSeries series;
        series.name = plan.lines[i].name.in(language);
        series.colour = plan.lines[i].colour;
        // The second line is dashed and square-marked, as in the report, so
        // that it does not rest on colour alone.
        series.dashed = i > 0;
        series.marker =
            i > 0 ? Readiness::ChartSeries::Marker::Square : Readiness::ChartSeries::Marker::Circle;
        chart.series.append(series);
    }
    for (const StoredResult &row : results.query(filter)) {
        const QJsonObject document = QJsonDocument::fromJson(row.document).object();
        const QDateTime time = QDateTime::fromMSecsSinceEpoch(row.receivedMs, Qt::UTC);
        for (int i = 0; i < plan.lines.size(); ++i) {
            const QJsonValue value = document.value(QLatin1String(plan.lines[i].key));
            if (value.isDouble())
                chart.series[i].points.append({time, value.toDouble() * plan.lines[i].factor});
        }
    }
    return Readiness::svgChart(chart, QDateTime::fromMSecsSinceEpoch(fromMs, Qt::UTC),
                               QDateTime::fromMSecsSinceEpoch(nowMs, Qt::UTC));
}

} // namespace Cloud
