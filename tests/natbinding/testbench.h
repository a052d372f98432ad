#pragma once

#include "common/spareloopback.h"

#include <QHostAddress>
#include <QMutex>
#include <QRandomGenerator>
#include <QStringList>
#include <QtGlobal>

// Helpers for the NAT binding suites, which run many tests at once.

// The NAT binding server's port is fixed, so each server gets a loopback
// address of its own (all of 127/8 is local on Linux) and suites running in
// parallel never meet; unless one address is configured for the suites.
inline QHostAddress freshLoopbackAddress()
{
    const QHostAddress configured = configuredTestLoopback();
    if (!configured.isNull())
        return configured;
    return QHostAddress(
        quint32(0x7f000000u | QRandomGenerator::global()->bounded(0x10000u, 0xfffffeu)));
}

// Collects every log message while it lives, so a suite can look for the
// lines of one test among those of several running side by side.
class LogCapture
{
public:
    LogCapture()
    {
        previous = qInstallMessageHandler(&LogCapture::handle);
        instance() = this;
    }
    ~LogCapture()
    {
        qInstallMessageHandler(previous);
        instance() = nullptr;
    }
    LogCapture(const LogCapture &) = delete;
    LogCapture &operator=(const LogCapture &) = delete;

    QStringList lines() const { return captured; }
    bool contains(const QString &part) const
    {
        for (const QString &line : captured) {
            if (line.contains(part))
                return true;
        }
        return false;
    }

private:
    static LogCapture *&instance()
    {
        static LogCapture *current = nullptr;
        return current;
    }
    static void handle(QtMsgType type, const QMessageLogContext &context, const QString &message)
    {
        if (LogCapture *capture = instance())
            capture->captured << message;
        if (type != QtDebugMsg)
            instance()->previous(type, context, message);
    }

    QtMessageHandler previous = nullptr;
    QStringList captured;
};
