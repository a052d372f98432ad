#pragma once

#include "readiness/historyrecord.h"

#include <QStringList>
#include <QVector>
#include <optional>

namespace Readiness {

// Whether a run reached its test server and so measured the line at all.
// Several tests post a run that reached nothing as a success with empty
// figures: a bandwidth test whose phases never connected reports zeros, a
// NAT binding timeout 0 (not even the 0-second request answered) or -1 (a
// socket error), a stress test no confirmed binding, a UDP ping or ICMP ping
// nothing sent, a UDP stream nothing received either way. Such a run says
// nothing about the router or the line.
bool reachedTestServer(const HistoryRecord &record);

// The figures a verdict takes the median of for a type, and the ones that
// tell whether a run reached its server; empty for a type judged by its
// newest result alone. The reader fetches only these of the week's runs.
QStringList figuresJudgedByMedian(const QString &type);

// The runs among these that reached their test server.
QVector<HistoryRecord> measuringRuns(const QVector<HistoryRecord> &runs);

// The ping runs among these that got any reply: with nothing answered the
// round-trip figures are zeros, not times.
QVector<HistoryRecord> answeredPings(const QVector<HistoryRecord> &runs);

// The median of one numeric figure over the runs that carry it: one bad
// run in a week does not decide the verdict. Nothing when no run has it.
std::optional<double> medianOf(const QVector<HistoryRecord> &runs, const QString &key);

// Figures from the file may be absurd (1e308, negative, infinite once
// scaled): rounded for a report only where rounding is defined, and made a
// count only within [0, most], so that no conversion overflows.
double roundedFigure(double value, int decimals);
int countOf(double value, int most = 1000000);

} // namespace Readiness
