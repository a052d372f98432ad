#include "messagehandler.h"

#include "diagnostics.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QMutex>
#include <QMutexLocker>
#include <QStandardPaths>

#include <cstdio>
#include <cstdlib>

bool verboseLogging = false;
bool daemonMode = false;

namespace {
// Echo worker threads log too: one message at a time touches the file, the
// rotation and the failure flag.
QMutex handlerMutex;
bool logFileFailed = false;
QString customLogFilePath;

QString levelPrefix(QtMsgType type)
{
    switch (type) {
    case QtDebugMsg:
        return QStringLiteral("Debug: ");
    case QtWarningMsg:
        return QStringLiteral("Warning: ");
    case QtCriticalMsg:
        return QStringLiteral("Critical: ");
    case QtFatalMsg:
        return QStringLiteral("Fatal: ");
    case QtInfoMsg:
        return QStringLiteral("Info: ");
    }
    return QString();
}

void rotate(QFile &file)
{
    file.close();
    const QString path = QFileInfo(file).absoluteFilePath();
    const QString rotated = path + QStringLiteral(".1");
    if (QFile::exists(rotated) && !QFile::remove(rotated)) {
        std::fprintf(stderr, "Debug: Log rotation: Could not remove %s.", qPrintable(path));
        return;
    }
    if (!QFile::rename(path, rotated))
        std::fprintf(stderr, "Debug: Log rotation: Could not rename %s.", qPrintable(path));
}

void appendToLogFile(const QString &text)
{
    QFile file(logFilePath());
    if (!file.open(QIODevice::WriteOnly | QIODevice::Append | QIODevice::Text)) {
        logFileFailed = true;
        const QString failure = QStringLiteral("Failure opening the log file %1.\n\nMake sure the "
                                               "current user has write access.")
                                    .arg(QFileInfo(file).absoluteFilePath());
        std::fprintf(stdout, "%s\n", failure.toLatin1().constData());
        std::fflush(stdout);
        return;
    }
    const QString stamp =
        QDateTime::currentDateTime().toString(QStringLiteral("yyyy-MM-ddTHH:mm:ss"));
    file.write(QStringLiteral("[%1] %2").arg(stamp, text).toLocal8Bit());
    file.flush();
    if (file.size() > logRotationThreshold)
        rotate(file);
    file.close();
}
} // namespace

QString logFilePath()
{
    if (!customLogFilePath.isEmpty())
        return customLogFilePath;
    static const QString chosen = defaultLogFilePath(QCoreApplication::applicationDirPath());
    return chosen;
}

QString defaultLogFilePath(const QString &applicationDirectory)
{
    const QString beside = QDir(applicationDirectory).filePath(QStringLiteral("zelk.log"));
#ifdef Q_OS_WIN
    // Installed in Program Files, the program's folder is closed to a
    // standard user: the log then goes to the user's local application data
    // folder rather than nowhere.
    QFile file(beside);
    if (file.open(QIODevice::WriteOnly | QIODevice::Append))
        return beside;
    const QString local = QStandardPaths::writableLocation(QStandardPaths::AppLocalDataLocation);
    if (local.isEmpty() || !QDir().mkpath(local))
        return beside;
    return QDir(local).filePath(QStringLiteral("zelk.log"));
#else
    return beside;
#endif
}

void setLogFilePath(const QString &path)
{
    QMutexLocker locker(&handlerMutex);
    customLogFilePath = path;
    logFileFailed = false;
}

void messageHandler(QtMsgType type, const QMessageLogContext &context, const QString &message)
{
    if (type == QtDebugMsg && !verboseLogging)
        return;

    QString text = message;
    if (verboseLogging)
        text += QStringLiteral(" (%1:%2, %3)")
                    .arg(QString::fromUtf8(context.file))
                    .arg(context.line)
                    .arg(QString::fromUtf8(context.function));
    text += QLatin1Char('\n');

    QMutexLocker locker(&handlerMutex);
    if (daemonMode) {
        const QByteArray latin1 = text.toLatin1();
        switch (type) {
        case QtDebugMsg:
        case QtInfoMsg:
            diagnosticInfo("%s", latin1.constData());
            break;
        case QtWarningMsg:
        case QtCriticalMsg:
            diagnosticError("%s", latin1.constData());
            break;
        case QtFatalMsg:
            diagnosticFatal(latin1.constData());
        }
        return;
    }

    text.prepend(levelPrefix(type));
    std::fputs(text.toLocal8Bit().constData(), stderr);
    std::fflush(stderr);
    if (!logFileFailed)
        appendToLogFile(text);
    if (type == QtFatalMsg)
        std::abort();
}
