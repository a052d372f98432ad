#include "readiness/svgchart.h"

#include <QCoreApplication>
#include <QtMath>
#include <algorithm>

namespace Readiness {

namespace {
constexpr double width = 720.0;
constexpr double height = 220.0;
constexpr double left = 56.0;
constexpr double right = 12.0;
constexpr double top = 28.0;
constexpr double bottom = 34.0;
constexpr int yTicks = 4;
// Markers for every point stop helping once they merge into a band.
constexpr int maxMarkers = 400;
// Periodic tests come every 20 minutes; a longer silence is a gap.
constexpr qint64 gapMs = 45 * 60 * 1000;

// Stretches the probe ran without a pause, decided on the raw points: after
// thinning to pixel columns (66 minutes at 30 days) every spacing would look
// like a gap.
QVector<QVector<SeriesPoint>> splitAtGaps(const QVector<SeriesPoint> &points)
{
    QVector<QVector<SeriesPoint>> stretches;
    QDateTime previous;
    for (const SeriesPoint &point : points) {
        if (stretches.isEmpty() || previous.msecsTo(point.time) > gapMs)
            stretches.append(QVector<SeriesPoint>());
        stretches.last().append(point);
        previous = point.time;
    }
    return stretches;
}

// A month of five-minute results is far more points than the chart has
// pixels: keep the highest value of each pixel column, so that a short bout
// of loss still shows.
QVector<SeriesPoint> perColumnMaximum(const QVector<SeriesPoint> &points, qint64 start, qint64 span,
                                      double columns)
{
    QVector<SeriesPoint> reduced;
    int lastColumn = -1;
    for (const SeriesPoint &point : points) {
        const int column =
            int(columns * double(point.time.toMSecsSinceEpoch() - start) / double(span));
        if (column != lastColumn || reduced.isEmpty()) {
            reduced.append(point);
            lastColumn = column;
        } else if (point.value > reduced.last().value) {
            reduced.last().value = point.value;
        }
    }
    return reduced;
}

QString number(double value)
{
    return QString::number(value, 'f', 1);
}

// A round upper bound for the axis, so that tick labels read easily.
double niceCeiling(double value)
{
    if (value <= 0.0)
        return 1.0;
    const double magnitude = qPow(10.0, qFloor(std::log10(value)));
    for (double step : {1.0, 2.0, 2.5, 5.0, 10.0}) {
        if (value <= step * magnitude)
            return step * magnitude;
    }
    return 10.0 * magnitude;
}
} // namespace

QString svgChart(const Chart &chart, const QDateTime &from, const QDateTime &to)
{
    const double plotWidth = width - left - right;
    const double plotHeight = height - top - bottom;
    const qint64 start = from.toMSecsSinceEpoch();
    const qint64 span = qMax<qint64>(1, to.toMSecsSinceEpoch() - start);

    double highest = 0.0;
    int points = 0;
    for (const ChartSeries &series : chart.series) {
        for (const SeriesPoint &point : series.points)
            highest = qMax(highest, point.value);
        points += series.points.size();
    }
    const double ceiling = niceCeiling(highest * 1.05);
    auto x = [&](const QDateTime &time) {
        return left + plotWidth * double(time.toMSecsSinceEpoch() - start) / double(span);
    };
    auto y = [&](double value) { return top + plotHeight * (1.0 - value / ceiling); };

    QString svg;
    svg += QStringLiteral("<svg xmlns=\"http://www.w3.org/2000/svg\" viewBox=\"0 0 %1 %2\" "
                          "width=\"%1\" height=\"%2\" role=\"img\" aria-label=\"%3\">\n")
               .arg(width)
               .arg(height)
               .arg(chart.title.toHtmlEscaped());
    svg += QStringLiteral("<text x=\"%1\" y=\"18\" class=\"title\">%2 (%3)</text>\n")
               .arg(left)
               .arg(chart.title.toHtmlEscaped(), chart.unit.toHtmlEscaped());
    for (int tick = 0; tick <= yTicks; ++tick) {
        const double value = ceiling * tick / yTicks;
        svg += QStringLiteral("<line x1=\"%1\" x2=\"%2\" y1=\"%3\" y2=\"%3\" class=\"grid\"/>"
                              "<text x=\"%4\" y=\"%5\" class=\"axis\" "
                              "text-anchor=\"end\">%6</text>\n")
                   .arg(left)
                   .arg(width - right)
                   .arg(number(y(value)))
                   .arg(left - 6)
                   .arg(number(y(value) + 4))
                   .arg(QString::number(value, 'g', 4));
    }
    for (int tick = 0; tick <= 2; ++tick) {
        const QDateTime when = from.addMSecs(span * tick / 2);
        const char *anchor = tick == 0 ? "start" : (tick == 1 ? "middle" : "end");
        svg +=
            QStringLiteral("<text x=\"%1\" y=\"%2\" class=\"axis\" text-anchor=\"%3\">%4</text>\n")
                .arg(number(x(when)))
                .arg(height - 12)
                .arg(QLatin1String(anchor))
                .arg(when.toString(QStringLiteral("yyyy-MM-dd HH:mm")));
    }
    if (points == 0) {
        svg += QStringLiteral("<text x=\"%1\" y=\"%2\" class=\"empty\" "
                              "text-anchor=\"middle\">%3</text>\n")
                   .arg(left + plotWidth / 2)
                   .arg(top + plotHeight / 2)
                   .arg(QCoreApplication::translate("Readiness", "No results in this period")
                            .toHtmlEscaped());
    }

    const auto marker = [](const ChartSeries &series, double cx, double cy) {
        if (series.marker == ChartSeries::Marker::Square)
            return QStringLiteral("<rect x=\"%1\" y=\"%2\" width=\"5\" height=\"5\" "
                                  "fill=\"%3\"")
                .arg(number(cx - 2.5), number(cy - 2.5), series.colour);
        return QStringLiteral("<circle cx=\"%1\" cy=\"%2\" r=\"2.5\" fill=\"%3\"")
            .arg(number(cx), number(cy), series.colour);
    };
    const auto dash = [](const ChartSeries &series) {
        return series.dashed ? QStringLiteral(" stroke-dasharray=\"6 3\"") : QString();
    };

    // The legend draws each series' line and marker beside its name.
    double legendX = width - right;
    for (int index = chart.series.size() - 1; index >= 0; --index) {
        const ChartSeries &series = chart.series.at(index);
        legendX -= 30.0 + 7.0 * series.name.size();
        svg += QStringLiteral("<g class=\"legend\"><line x1=\"%1\" x2=\"%2\" y1=\"14\" "
                              "y2=\"14\" stroke=\"%3\" stroke-width=\"1.5\"%4/>%5/>"
                              "<text x=\"%6\" y=\"18\" class=\"axis\">%7</text></g>\n")
                   .arg(number(legendX), number(legendX + 20), series.colour, dash(series),
                        marker(series, legendX + 10, 14))
                   .arg(number(legendX + 24))
                   .arg(series.name.toHtmlEscaped());
    }

    for (const ChartSeries &series : chart.series) {
        // Thinned only when the series has more points than the chart has
        // room for; stretches are kept apart either way.
        const bool thin = series.points.size() > 2 * plotWidth;
        QVector<QVector<SeriesPoint>> stretches;
        int shown = 0;
        for (const QVector<SeriesPoint> &stretch : splitAtGaps(series.points)) {
            stretches.append(thin ? perColumnMaximum(stretch, start, span, plotWidth) : stretch);
            shown += stretches.last().size();
        }
        QString path;
        for (const QVector<SeriesPoint> &stretch : qAsConst(stretches)) {
            for (int i = 0; i < stretch.size(); ++i) {
                path += QStringLiteral("%1%2 %3 ")
                            .arg(i == 0 ? QLatin1Char('M') : QLatin1Char('L'))
                            .arg(number(x(stretch.at(i).time)), number(y(stretch.at(i).value)));
            }
        }
        if (!path.isEmpty())
            svg += QStringLiteral("<path d=\"%1\" fill=\"none\" stroke=\"%2\" "
                                  "stroke-width=\"1.5\"%3/>\n")
                       .arg(path.trimmed(), series.colour, dash(series));
        // Markers for every point while they stay apart; a lone point has
        // no line, so it keeps its marker whatever the count.
        for (const QVector<SeriesPoint> &stretch : qAsConst(stretches)) {
            if (shown > maxMarkers && stretch.size() > 1)
                continue;
            for (const SeriesPoint &point : stretch) {
                svg += QStringLiteral("%1><title>%2: %3 %4</title>%5\n")
                           .arg(marker(series, x(point.time), y(point.value)),
                                point.time.toString(Qt::ISODate))
                           .arg(point.value, 0, 'f', 2)
                           .arg(chart.unit.toHtmlEscaped())
                           .arg(series.marker == ChartSeries::Marker::Square
                                    ? QStringLiteral("</rect>")
                                    : QStringLiteral("</circle>"));
            }
        }
    }
    svg += QStringLiteral("</svg>\n");
    return svg;
}

} // namespace Readiness
