#pragma once

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QHostAddress>
#include <QRandomGenerator>

#include <functional>

// The stateful harnesses run the tests' real objects: sockets on loopback and
// timers need an application and its event loop.
namespace FuzzApplication {

inline void ensure()
{
    static int argc = 1;
    static char name[] = "fuzz";
    static char *argv[] = {name, nullptr};
    static QCoreApplication *application = new QCoreApplication(argc, argv);
    (void)application;
}

// The servers' ports are fixed, so each run takes a loopback address of its
// own (all of 127/8 is local on Linux) and parallel jobs never meet.
inline QHostAddress freshLoopback()
{
    return QHostAddress(
        quint32(0x7f000000u | QRandomGenerator::global()->bounded(0x10000u, 0xfffffeu)));
}

// The first fresh loopback address the server could listen on, or the null
// address after a few tries.
inline QHostAddress listenOnFreshLoopback(const std::function<bool(const QHostAddress &)> &listen)
{
    for (int tries = 0; tries < 16; ++tries) {
        const QHostAddress candidate = freshLoopback();
        if (listen(candidate))
            return candidate;
    }
    return {};
}

// Runs the event loop until the condition holds, at most the given time.
inline bool runUntil(const std::function<bool()> &condition, int milliseconds = 1000)
{
    QElapsedTimer clock;
    clock.start();
    while (!condition()) {
        if (clock.elapsed() > milliseconds)
            return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    }
    return true;
}

// A few passes of whatever is ready: socket notifications and queued calls.
inline void settle(int passes = 3)
{
    for (int i = 0; i < passes; ++i)
        QCoreApplication::processEvents();
}

} // namespace FuzzApplication
