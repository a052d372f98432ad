#include "scheduledtest.h"

#include <QDebug>

#include <climits>

ScheduledTest::ScheduledTest(const CommandRequest &request, QObject *parent)
    : QObject(parent), request(request), timer(this)
{
}

void ScheduledTest::start(int interval_s)
{
    connect(&timer, &QTimer::timeout, this, &ScheduledTest::timeToRunTest, Qt::UniqueConnection);
    // The period comes from the cloud; a timer cannot wait longer than about
    // 24 days, and a longer period must not wrap round to a short one.
    timer.setInterval(int(qBound<qint64>(0, qint64(interval_s) * 1000, INT_MAX)));
    timer.setSingleShot(false);
    timer.start();
}

void ScheduledTest::stop()
{
    qDebug() << "Stopping test";
    timer.stop();
}
