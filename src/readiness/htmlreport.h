#pragma once

#include "readiness/report.h"

#include <QString>

namespace Readiness {

// One self-contained HTML page (styles and charts inline, nothing fetched)
// that a customer can mail to support.
QString htmlReport(const Report &report);

} // namespace Readiness
