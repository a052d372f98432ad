#include "readiness/report.h"
#include "readiness/verdicts.h"

#include <QCoreApplication>
#include <QSet>

namespace Readiness {

namespace {
// Ratios read better as percentages on a chart.
QVector<SeriesPoint> scaled(QVector<SeriesPoint> points, double factor)
{
    for (SeriesPoint &point : points)
        point.value *= factor;
    return points;
}
} // namespace

QVector<Chart> historyCharts(HistoryReader &reader, const QDateTime &from, const QDateTime &to)
{
    const auto ping = reader.series(
        QStringLiteral("udpping"),
        {QStringLiteral("loss_ratio"), QStringLiteral("rtt_avg"), QStringLiteral("rtt_max")}, from,
        to);
    const auto stream =
        reader.series(QStringLiteral("udpstream"),
                      {QStringLiteral("upstream_jitter"), QStringLiteral("downstream_jitter"),
                       QStringLiteral("upstream_packet_loss_ratio"),
                       QStringLiteral("downstream_packet_loss_ratio")},
                      from, to);
    const QString up = QCoreApplication::translate("Readiness", "sending");
    const QString down = QCoreApplication::translate("Readiness", "receiving");
    // The dark blue and the orange differ 3.4:1 in luminance, the two blues
    // by far more; the second series of a chart is also dashed and marked
    // with squares.
    const QString blue = QStringLiteral("#1a4480");
    const QString orange = QStringLiteral("#e67e22");
    const QString lightBlue = QStringLiteral("#8fb3de");
    const auto second = [](ChartSeries series) {
        series.dashed = true;
        series.marker = ChartSeries::Marker::Square;
        return series;
    };
    return {
        {QCoreApplication::translate("Readiness", "UDP ping loss"),
         QStringLiteral("%"),
         {{QCoreApplication::translate("Readiness", "loss"), QStringLiteral("#c0392b"),
           scaled(ping.value(QStringLiteral("loss_ratio")), 100.0)}}},
        {QCoreApplication::translate("Readiness", "UDP ping round trip"),
         QStringLiteral("ms"),
         {{QCoreApplication::translate("Readiness", "average"), blue,
           ping.value(QStringLiteral("rtt_avg"))},
          second({QCoreApplication::translate("Readiness", "maximum"), lightBlue,
                  ping.value(QStringLiteral("rtt_max"))})}},
        {QCoreApplication::translate("Readiness", "UDP stream jitter"),
         QStringLiteral("ms"),
         {{up, blue, stream.value(QStringLiteral("upstream_jitter"))},
          second({down, orange, stream.value(QStringLiteral("downstream_jitter"))})}},
        {QCoreApplication::translate("Readiness", "UDP stream loss"),
         QStringLiteral("%"),
         {{up, blue, scaled(stream.value(QStringLiteral("upstream_packet_loss_ratio")), 100.0)},
          second({down, orange,
                  scaled(stream.value(QStringLiteral("downstream_packet_loss_ratio")), 100.0)})}},
    };
}

Report buildReport(HistoryReader &reader, const QString &database, const QDateTime &since,
                   const QDateTime &now)
{
    Report report;
    report.database = database;
    report.generated = now;
    report.since = since;
    report.results = reader.count(since, now);
    report.latest = reader.latest(now);
    report.verdicts = allVerdicts(report.latest);
    report.charts = historyCharts(reader, since, now);
    return report;
}

int exitStatusOf(const Report &report)
{
    switch (worstLevel(report.verdicts)) {
    case Level::Green:
        return 0;
    case Level::Amber:
        return 1;
    case Level::Red:
        return 2;
    case Level::Unknown:
        break;
    }
    return 3;
}

QJsonObject figuresOf(const QJsonObject &document)
{
    static const QSet<QString> envelope{
        QStringLiteral("system_test_code"), QStringLiteral("test_code"),
        QStringLiteral("timestamp"),        QStringLiteral("client_version"),
        QStringLiteral("test_note"),        QStringLiteral("destination"),
        QStringLiteral("destination_name")};
    QJsonObject figures;
    for (auto it = document.constBegin(); it != document.constEnd(); ++it) {
        if (envelope.contains(it.key()))
            continue;
        // Long texts (SIP messages, hop lists) belong in the JSON form.
        if (it->isDouble() || it->isBool() || (it->isString() && it->toString().size() <= 40))
            figures.insert(it.key(), *it);
    }
    return figures;
}

QString figureText(const QJsonValue &value)
{
    if (value.isDouble())
        return QString::number(value.toDouble(), 'g', 6);
    if (value.isBool())
        return value.toBool() ? QStringLiteral("true") : QStringLiteral("false");
    return value.toString();
}

} // namespace Readiness
