#include "diagnostics.h"

#include <QDebug>
#include <QString>

#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <ctime>

namespace {
bool consoleMode = true;

void vprint(int level, const char *format, va_list args)
{
    Q_UNUSED(level);
    if (consoleMode) {
        const QByteArray withLineEnd = QByteArray(format) + '\n';
        std::vfprintf(stderr, withLineEnd.constData(), args);
        std::fflush(stderr);
        return;
    }
    // Inside the message handler Qt's recursion guard prints this straight to
    // standard error as one quoted line.
    qDebug() << QString::vasprintf(format, args);
}
} // namespace

void initDiagnostics(bool console)
{
    consoleMode = console;
    tzset();
}

void diagnosticPrint(int level, const char *format, ...)
{
    va_list args;
    va_start(args, format);
    vprint(level, format, args);
    va_end(args);
}

void diagnosticError(const char *format, ...)
{
    va_list args;
    va_start(args, format);
    vprint(2, format, args);
    va_end(args);
}

void diagnosticInfo(const char *format, ...)
{
    va_list args;
    va_start(args, format);
    vprint(6, format, args);
    va_end(args);
}

void diagnosticFatal(const char *text)
{
    errno = 0;
    diagnosticPrint(2, "fatal: %s", text);
    std::abort();
}
