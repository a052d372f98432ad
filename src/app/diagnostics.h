#pragma once

// The small print channel the message handler falls back on in daemon mode.
// In console mode it writes to standard error; in system-log mode it hands the
// text back to Qt's message functions, which (because the handler is running)
// print it themselves.

void initDiagnostics(bool consoleMode);
void diagnosticPrint(int level, const char *format, ...) __attribute__((format(printf, 2, 3)));
void diagnosticError(const char *format, ...) __attribute__((format(printf, 1, 2)));
void diagnosticInfo(const char *format, ...) __attribute__((format(printf, 1, 2)));
[[noreturn]] void diagnosticFatal(const char *text);
