#pragma once

#include "nettests/traceroute/winapiprobe.h"
#include "platform/icmpecho.h"

#include <QHostAddress>
#include <QJsonObject>
#include <QMap>
#include <QObject>
#include <QTimer>
#include <QUuid>

#include <memory>

namespace Traceroute {

// One trace to one destination: a probe per depth 1 to maxHops, one each time
// the service ticks, then at most timeout ms of waiting for the last answers.
class WinAPITest : public QObject
{
    Q_OBJECT

public:
    WinAPITest(Platform::IcmpHandle icmpHandle, const QHostAddress &destination, int maxHops,
               int timeout, QUuid testCode, QObject *parent = nullptr);

    void sendNextProbe();
    void buildResult(QJsonObject &data) const;
    QString tracerouteText() const;

    QUuid code() const { return testCode; }

signals:
    void tracerouteFinished(QHostAddress destination);

public slots:
    void handleProbeFinished();
    void handleTimeout();

private:
    QHostAddress destination;
    int maxHops;
    int sentCount = 0;
    QUuid testCode;
    int timeout;
    QTimer *timeoutTimer;
    Platform::IcmpHandle icmpHandle;
    QMap<int, std::shared_ptr<WinAPIProbe>> probes;
};

} // namespace Traceroute
