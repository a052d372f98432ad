#include "ui/chartsegments.h"

#include <algorithm>

namespace {
constexpr qint64 shortestGapMs = 3600 * 1000;
}

QVector<QVector<Readiness::SeriesPoint>> splitAtGaps(const QVector<Readiness::SeriesPoint> &points)
{
    QVector<QVector<Readiness::SeriesPoint>> segments;
    if (points.isEmpty())
        return segments;
    QVector<qint64> spacings;
    for (int i = 1; i < points.size(); ++i)
        spacings.append(points.at(i - 1).time.msecsTo(points.at(i).time));
    qint64 usual = 0;
    if (!spacings.isEmpty()) {
        // The median: one long outage must not make every spacing look usual.
        QVector<qint64> sorted = spacings;
        std::nth_element(sorted.begin(), sorted.begin() + sorted.size() / 2, sorted.end());
        usual = sorted.at(sorted.size() / 2);
    }
    const qint64 gap = std::max(3 * usual, shortestGapMs);
    segments.append(QVector<Readiness::SeriesPoint>{points.first()});
    for (int i = 1; i < points.size(); ++i) {
        if (spacings.at(i - 1) > gap)
            segments.append(QVector<Readiness::SeriesPoint>());
        segments.last().append(points.at(i));
    }
    return segments;
}
