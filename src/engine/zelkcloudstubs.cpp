// Placeholders for the control channel's poll, the test destinations and the
// engine's own test cycles, until they are built.
#include "engine/zelk.h"

#include <QDebug>

void Zelk::clientAPIGetRequestsFinished() {}
void Zelk::clientAPIHealthCheck() {}
void Zelk::enableControlChannel(bool) {}
void Zelk::setControlChannelCheckInterval(int) {}
void Zelk::checkControlChannelForNewRequests() {}
void Zelk::requestTestDestinationsUpdate() {}
void Zelk::handleTestDestinationsReply() {}
void Zelk::runPeriodicTests() {}
void Zelk::enablePeriodicTesting(bool) {}
void Zelk::setPeriodicTestingInterval(int) {}
QDateTime Zelk::nextPeriodicTestingDateTime() const
{
    return QDateTime::currentDateTime();
}
bool Zelk::scheduleCommandWithPeriod(CommandRequest &)
{
    return false;
}
void Zelk::runScheduledTest() {}
void Zelk::tryInDepthTests() {}
void Zelk::tryInDepthTest(QString, QString, QString) {}
void Zelk::startInDepthCheckTimer() {}
