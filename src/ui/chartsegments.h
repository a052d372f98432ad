#pragma once

#include "readiness/historyreader.h"

#include <QVector>

// A series cut where the probe did not run (switched off, asleep, offline),
// so that a chart shows a gap there instead of a line that pretends to have
// measured. A gap is a spacing over three times the series' usual one and
// over an hour: a periodic cycle that slips a few minutes stays one line.
QVector<QVector<Readiness::SeriesPoint>> splitAtGaps(const QVector<Readiness::SeriesPoint> &points);
