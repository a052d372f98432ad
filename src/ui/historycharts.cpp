#include "ui/historycharts.h"

#include "ui/chartsegments.h"
#include "ui/verticalscroll.h"

#include <QCursor>
#include <QScrollArea>
#include <QToolTip>
#include <QVBoxLayout>
#include <QtCharts/QChart>
#include <QtCharts/QChartView>
#include <QtCharts/QDateTimeAxis>
#include <QtCharts/QLegendMarker>
#include <QtCharts/QLineSeries>
#include <QtCharts/QValueAxis>

#include <algorithm>

using namespace QtCharts;

namespace {
constexpr int chartHeight = 190;

QString axisFormat(const QDateTime &from, const QDateTime &to, const QLocale &locale)
{
    if (from.secsTo(to) <= 24 * 3600)
        return QStringLiteral("HH:mm");
    return locale.language() == QLocale::German ? QStringLiteral("dd.MM.")
                                                : QStringLiteral("MM/dd");
}

QChartView *chartView(const Readiness::Chart &chart, const QDateTime &from, const QDateTime &to,
                      const QLocale &locale, QWidget *parent)
{
    auto *plot = new QChart;
    plot->setTitle(chart.title);
    plot->setMargins(QMargins(2, 2, 2, 2));
    plot->legend()->setAlignment(Qt::AlignBottom);

    auto *xAxis = new QDateTimeAxis;
    xAxis->setObjectName(QStringLiteral("timeAxis"));
    xAxis->setFormat(axisFormat(from, to, locale));
    xAxis->setRange(from.toLocalTime(), to.toLocalTime());
    xAxis->setTickCount(5);
    auto *yAxis = new QValueAxis;
    yAxis->setObjectName(QStringLiteral("valueAxis"));
    yAxis->setTitleText(chart.unit);
    yAxis->setLabelFormat(QStringLiteral("%.3g"));
    // The window is narrow: full-size labels would be elided to dots.
    QFont small = xAxis->labelsFont();
    small.setPixelSize(10);
    xAxis->setLabelsFont(small);
    yAxis->setLabelsFont(small);
    yAxis->setTitleFont(small);
    plot->addAxis(xAxis, Qt::AlignBottom);
    plot->addAxis(yAxis, Qt::AlignLeft);

    double highest = 0.0;
    for (const Readiness::ChartSeries &series : chart.series) {
        const QColor colour(series.colour);
        const QString unit = chart.unit;
        bool first = true;
        // One line per stretch the probe ran: Qt Charts draws no gap inside
        // a series, so a gap is the space between two of them.
        for (const auto &segment : splitAtGaps(series.points)) {
            auto *line = new QLineSeries;
            line->setName(series.name);
            line->setColor(colour);
            if (series.dashed) {
                // Apart from the first series without telling colours apart.
                QPen pen = line->pen();
                pen.setStyle(Qt::DashLine);
                line->setPen(pen);
            }
            line->setPointsVisible(true);
            for (const Readiness::SeriesPoint &point : segment) {
                line->append(double(point.time.toMSecsSinceEpoch()), point.value);
                highest = std::max(highest, point.value);
            }
            QObject::connect(
                line, &QLineSeries::hovered, line,
                [line, unit, locale](const QPointF &at, bool state) {
                    if (!state) {
                        QToolTip::hideText();
                        return;
                    }
                    const QDateTime time = QDateTime::fromMSecsSinceEpoch(qint64(at.x()));
                    QToolTip::showText(QCursor::pos(),
                                       HistoryCharts::tr("%1: %2 %3 at %4")
                                           .arg(line->name(), locale.toString(at.y(), 'g', 4), unit,
                                                locale.toString(time, QLocale::ShortFormat)));
                });
            plot->addSeries(line);
            line->attachAxis(xAxis);
            line->attachAxis(yAxis);
            // The legend names each series once, not once per stretch.
            if (!first)
                for (QLegendMarker *marker : plot->legend()->markers(line))
                    marker->setVisible(false);
            first = false;
        }
    }
    // From zero, so that small values do not look like large swings.
    yAxis->setRange(0.0, highest > 0.0 ? highest * 1.1 : 1.0);

    auto *view = new QChartView(plot, parent);
    view->setObjectName(QStringLiteral("chart"));
    view->setRenderHint(QPainter::Antialiasing);
    view->setMinimumHeight(chartHeight);
    return view;
}
} // namespace

HistoryCharts::HistoryCharts(const QLocale &locale, QWidget *parent)
    : QWidget(parent), locale(locale), area(new QWidget)
{
    area->setLayout(new QVBoxLayout);
    area->layout()->setContentsMargins(0, 0, 0, 0);
    // Four charts do not fit the window's fixed size: they scroll.
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(verticalScroll(area, this));
}

void HistoryCharts::showCharts(const QVector<Readiness::Chart> &charts, const QDateTime &from,
                               const QDateTime &to)
{
    for (QChartView *old : area->findChildren<QChartView *>(QString(), Qt::FindDirectChildrenOnly))
        delete old;
    for (const Readiness::Chart &chart : charts)
        area->layout()->addWidget(chartView(chart, from, to, locale, area));
}
