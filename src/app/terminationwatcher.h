#pragma once

#include <QObject>

class QSocketNotifier;

// Turns SIGTERM and SIGINT into a normal end of the event loop, so that a
// service manager or Ctrl-C stops the probe through its destructors rather
// than killing it in the middle of a write.
class TerminationWatcher : public QObject
{
    Q_OBJECT
public:
    explicit TerminationWatcher(QObject *parent = nullptr);
    ~TerminationWatcher() override;

private:
    void handleSignal();

    QSocketNotifier *notifier = nullptr;
};
