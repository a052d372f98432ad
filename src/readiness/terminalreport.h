#pragma once

#include "readiness/report.h"

#include <QString>

namespace Readiness {

// The report for a terminal: verdicts, then the latest figures per test.
// Without colour each level also reads as a word, so a pasted report keeps it.
QString terminalReport(const Report &report, bool colour);

} // namespace Readiness
