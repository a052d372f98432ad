#pragma once

#include "readiness/report.h"

#include <QString>

namespace Readiness {

// Control characters escaped as the log escapes them, so that text from the
// history cannot move the cursor, recolour a line or set the title.
QString terminalSafe(const QString &text);

// The report for a terminal: verdicts, then the latest figures per test.
// Without colour each level also reads as a word, so a pasted report keeps it.
QString terminalReport(const Report &report, bool colour);

} // namespace Readiness
