#pragma once

#include "readiness/report.h"

#include <QDateTime>
#include <QString>

namespace Readiness {

// One chart as inline SVG over [from, to]: a point per result and a line
// between neighbours, broken where the probe did not run.
QString svgChart(const Chart &chart, const QDateTime &from, const QDateTime &to);

} // namespace Readiness
