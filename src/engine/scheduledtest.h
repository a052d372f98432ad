#pragma once

#include "engine/commandrequest.h"

#include <QObject>
#include <QTimer>

// One scheduled command of the control channel: a copy of its request and
// the timer that says when to run it again.
class ScheduledTest : public QObject
{
    Q_OBJECT
public:
    explicit ScheduledTest(const CommandRequest &request, QObject *parent = nullptr);

    CommandRequest getRequest() const { return request; }
    // In milliseconds; the status report and the tests read it.
    int interval() const { return timer.interval(); }
    bool isActive() const { return timer.isActive(); }

signals:
    void timeToRunTest();

public slots:
    void start(int interval_s);
    void stop();

private:
    CommandRequest request;
    QTimer timer;
};
