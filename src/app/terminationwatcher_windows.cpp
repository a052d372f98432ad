#include "app/terminationwatcher.h"

#include <QCoreApplication>
#include <QDebug>
#include <QMetaObject>

#include <windows.h>

namespace {

// Runs on a thread of the system's own; the event loop does the rest.
BOOL WINAPI onConsoleControl(DWORD event)
{
    switch (event) {
    case CTRL_C_EVENT:
    case CTRL_BREAK_EVENT:
    case CTRL_CLOSE_EVENT:
        if (QCoreApplication *application = QCoreApplication::instance()) {
            QMetaObject::invokeMethod(
                application,
                [event] {
                    qInfo() << "Stopping on console event" << int(event);
                    QCoreApplication::quit();
                },
                Qt::QueuedConnection);
            return TRUE;
        }
        return FALSE;
    default:
        return FALSE;
    }
}

} // namespace

// Windows has no termination signals; a console's Ctrl-C, Ctrl-Break and
// close end the event loop instead, and a log-off ends it through Qt's own
// session handling.
TerminationWatcher::TerminationWatcher(QObject *parent) : QObject(parent)
{
    SetConsoleCtrlHandler(onConsoleControl, TRUE);
}

TerminationWatcher::~TerminationWatcher()
{
    SetConsoleCtrlHandler(onConsoleControl, FALSE);
}

void TerminationWatcher::handleSignal() {}
