#include "capturedoutput.h"

#include <cstdio>
#include <unistd.h>

CapturedOutput::CapturedOutput()
{
    outFile.open();
    errFile.open();
    std::fflush(stdout);
    std::fflush(stderr);
    savedOut = dup(STDOUT_FILENO);
    savedErr = dup(STDERR_FILENO);
    dup2(outFile.handle(), STDOUT_FILENO);
    dup2(errFile.handle(), STDERR_FILENO);
}

CapturedOutput::~CapturedOutput()
{
    std::fflush(stdout);
    std::fflush(stderr);
    dup2(savedOut, STDOUT_FILENO);
    dup2(savedErr, STDERR_FILENO);
    close(savedOut);
    close(savedErr);
}

static QByteArray readAll(QTemporaryFile &file)
{
    QFile reader(file.fileName());
    reader.open(QIODevice::ReadOnly);
    return reader.readAll();
}

QByteArray CapturedOutput::out()
{
    std::fflush(stdout);
    return readAll(outFile);
}

QByteArray CapturedOutput::err()
{
    std::fflush(stderr);
    return readAll(errFile);
}
