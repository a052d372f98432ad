#pragma once

#include <QString>
#include <QtGlobal>

// Process-wide flags, written by start-up before the handler decides anything.
extern bool verboseLogging;
extern bool daemonMode;

// Installed for the whole process with qInstallMessageHandler.
void messageHandler(QtMsgType type, const QMessageLogContext &context, const QString &message);

// The log file lives beside the program; tests point it elsewhere.
QString logFilePath();
void setLogFilePath(const QString &path);
// Beside the program; on Windows, when the program's folder takes no file
// from this user, in the user's local application data folder.
QString defaultLogFilePath(const QString &applicationDirectory);

// 25 MiB: a log that reaches this size after a write is rotated.
constexpr qint64 logRotationThreshold = 26214399;
