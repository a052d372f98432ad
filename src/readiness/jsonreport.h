#pragma once

#include "readiness/report.h"

#include <QJsonObject>

namespace Readiness {

// The report as one JSON document: what the terminal shows, with the full
// latest result documents.
QJsonObject jsonReport(const Report &report);

} // namespace Readiness
