/*
 * Prints the line behind the local time and flushes, as piped output would otherwise wait in a
 * buffer.
 */
#include "serverlog.h"

#include <QDateTime>

#include <cstdio>

void serverLog(const QString &line)
{
    const QString stamp = QDateTime::currentDateTime().toString(QStringLiteral("HH:mm:ss.zzz"));
    std::printf("%s %s\n", qPrintable(stamp), qPrintable(line));
    std::fflush(stdout);
}
