#include "ui/historycharts.h"

#include "ui/chartsegments.h"
#include "ui/verticalscroll.h"

#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QPixmap>
#include <QScrollArea>
#include <QVBoxLayout>

#include <algorithm>

// Drawn with QPainter where a build has no Qt Charts (the Windows
// cross-build): one picture of every chart, with the same axes, gaps, line
// styles and markers as the charts of the Linux window and the report.
namespace {
constexpr int pictureWidth = 410;
constexpr int chartHeight = 190;
constexpr int titleHeight = 20;
constexpr int legendHeight = 18;
constexpr int timeLabelsHeight = 14;
constexpr int valueLabelsWidth = 42;
constexpr int markerSize = 5;
constexpr int timeTicks = 5;

QString axisFormat(const QDateTime &from, const QDateTime &to, const QLocale &locale)
{
    if (from.secsTo(to) <= 24 * 3600)
        return QStringLiteral("HH:mm");
    return locale.language() == QLocale::German ? QStringLiteral("dd.MM.")
                                                : QStringLiteral("MM/dd");
}

QPen seriesPen(const Readiness::ChartSeries &series)
{
    QPen pen(QColor(series.colour), 1.5);
    // Apart from the first series without telling colours apart.
    if (series.dashed)
        pen.setStyle(Qt::DashLine);
    return pen;
}

void drawMarker(QPainter &painter, const Readiness::ChartSeries &series, const QPointF &at)
{
    const QRectF box(at.x() - markerSize / 2.0, at.y() - markerSize / 2.0, markerSize, markerSize);
    if (series.marker == Readiness::ChartSeries::Marker::Square)
        painter.drawRect(box);
    else
        painter.drawEllipse(box);
}

void drawChart(QPainter &painter, const QRect &bounds, const Readiness::Chart &chart,
               const QDateTime &from, const QDateTime &to, const QLocale &locale)
{
    const QRect plot(bounds.left() + valueLabelsWidth, bounds.top() + titleHeight,
                     bounds.width() - valueLabelsWidth - 8,
                     bounds.height() - titleHeight - timeLabelsHeight - legendHeight - 6);
    QFont font = painter.font();
    QFont bold = font;
    bold.setBold(true);
    painter.setFont(bold);
    painter.setPen(Qt::black);
    painter.drawText(QRect(bounds.left(), bounds.top(), bounds.width(), titleHeight),
                     Qt::AlignCenter, chart.title);
    QFont small = font;
    small.setPixelSize(10);
    painter.setFont(small);

    double highest = 0.0;
    for (const Readiness::ChartSeries &series : chart.series)
        for (const Readiness::SeriesPoint &point : series.points)
            highest = std::max(highest, point.value);
    // From zero, so that small values do not look like large swings.
    const double top = highest > 0.0 ? highest * 1.1 : 1.0;
    const qint64 span = std::max<qint64>(1, from.msecsTo(to));
    auto position = [&](const Readiness::SeriesPoint &point) {
        const double x = double(from.msecsTo(point.time)) / double(span);
        return QPointF(plot.left() + x * plot.width(),
                       plot.bottom() - point.value / top * plot.height());
    };

    painter.setPen(QColor(0xd0, 0xd0, 0xd0));
    for (int i = 0; i <= 4; ++i) {
        const int y = plot.bottom() - i * plot.height() / 4;
        painter.drawLine(plot.left(), y, plot.right(), y);
    }
    painter.setPen(Qt::darkGray);
    painter.drawRect(plot);
    for (int i = 0; i <= 4; ++i) {
        const int y = plot.bottom() - i * plot.height() / 4;
        painter.drawText(QRect(bounds.left(), y - 7, valueLabelsWidth - 4, 14),
                         Qt::AlignRight | Qt::AlignVCenter, locale.toString(top * i / 4, 'g', 3));
    }
    painter.save();
    painter.translate(bounds.left() + 6, plot.center().y());
    painter.rotate(-90);
    painter.drawText(QRect(-plot.height() / 2, -6, plot.height(), 12), Qt::AlignCenter, chart.unit);
    painter.restore();
    const QString format = axisFormat(from, to, locale);
    for (int i = 0; i < timeTicks; ++i) {
        const QDateTime tick = from.addMSecs(span * i / (timeTicks - 1));
        const int x = plot.left() + plot.width() * i / (timeTicks - 1);
        // The last label ends at its tick: centred, it would be cut off.
        const bool last = i == timeTicks - 1;
        painter.drawText(QRect(last ? x - 60 : x - 30, plot.bottom() + 2, 60, timeLabelsHeight),
                         last ? Qt::AlignRight | Qt::AlignVCenter : Qt::AlignCenter,
                         locale.toString(tick.toLocalTime(), format));
    }

    painter.save();
    painter.setClipRect(plot.adjusted(-markerSize, -markerSize, markerSize, markerSize));
    painter.setRenderHint(QPainter::Antialiasing);
    for (const Readiness::ChartSeries &series : chart.series) {
        const QPen pen = seriesPen(series);
        // One line per stretch the probe ran; a gap stays empty.
        for (const auto &stretch : splitAtGaps(series.points)) {
            QPainterPath line;
            for (const Readiness::SeriesPoint &point : stretch) {
                if (line.elementCount() == 0)
                    line.moveTo(position(point));
                else
                    line.lineTo(position(point));
            }
            painter.setPen(pen);
            painter.setBrush(Qt::NoBrush);
            painter.drawPath(line);
            painter.setPen(QPen(pen.color(), 1.0));
            painter.setBrush(pen.color());
            for (const Readiness::SeriesPoint &point : stretch)
                drawMarker(painter, series, position(point));
        }
    }
    painter.restore();

    int x = plot.left();
    const int y = bounds.bottom() - legendHeight / 2;
    for (const Readiness::ChartSeries &series : chart.series) {
        painter.save();
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setPen(seriesPen(series));
        painter.drawLine(x, y, x + 20, y);
        painter.setPen(QPen(QColor(series.colour), 1.0));
        painter.setBrush(QColor(series.colour));
        drawMarker(painter, series, QPointF(x + 10, y));
        painter.restore();
        painter.setPen(Qt::black);
        const int textWidth = painter.fontMetrics().horizontalAdvance(series.name);
        painter.drawText(QRect(x + 24, y - 7, textWidth + 2, 14), Qt::AlignVCenter, series.name);
        x += 24 + textWidth + 14;
    }
}
} // namespace

HistoryCharts::HistoryCharts(const QLocale &locale, QWidget *parent)
    : QWidget(parent), locale(locale), area(new QLabel)
{
    auto *picture = static_cast<QLabel *>(area);
    picture->setObjectName(QStringLiteral("chartsPicture"));
    picture->setAlignment(Qt::AlignHCenter | Qt::AlignTop);
    // Four charts do not fit the window's fixed size: they scroll.
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(verticalScroll(area, this));
}

void HistoryCharts::showCharts(const QVector<Readiness::Chart> &charts, const QDateTime &from,
                               const QDateTime &to)
{
    QPixmap picture(pictureWidth, std::max(1, int(charts.size()) * chartHeight));
    picture.fill(Qt::white);
    QPainter painter(&picture);
    // In the window's own face, which its style sheet gives the widgets.
    area->ensurePolished();
    painter.setFont(area->font());
    for (int i = 0; i < charts.size(); ++i)
        drawChart(painter, QRect(0, i * chartHeight, pictureWidth, chartHeight), charts.at(i), from,
                  to, locale);
    painter.end();
    static_cast<QLabel *>(area)->setPixmap(picture);
}
