#pragma once

#include <QByteArray>
#include <QTemporaryFile>

// Sends the process's standard output and standard error to files while it
// lives, so a test can read what the message handler printed.
class CapturedOutput
{
public:
    CapturedOutput();
    ~CapturedOutput();
    QByteArray out();
    QByteArray err();

private:
    QTemporaryFile outFile;
    QTemporaryFile errFile;
    int savedOut = -1;
    int savedErr = -1;
};
