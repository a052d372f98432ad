#pragma once

#include "nettests/icmpping/winapiprobe.h"
#include "platform/icmpecho.h"

#include <QHostAddress>
#include <QJsonObject>
#include <QObject>
#include <QTimer>
#include <QUuid>
#include <QVector>

#include <memory>

namespace ICMPPing {

// One ping test: probeCount echo requests to one destination, one per
// interval, then at most timeout ms of waiting for the last answers.
class WinAPITest : public QObject
{
    Q_OBJECT

public:
    WinAPITest(Platform::IcmpHandle icmpHandle, const QHostAddress &destination, int probeCount,
               int interval, int timeout, int ttl, QUuid testCode, uint16_t identifier,
               QObject *parent = nullptr);

    bool start();
    QJsonObject buildResult() const;

signals:
    void icmpPingFinished(QUuid testCode, uint16_t identifier, QJsonObject data);

public slots:
    void sendPingProbe();
    void handleProbeFinished();
    void handleTimeout();

private:
    QVector<std::shared_ptr<WinAPIProbe>> probes;
    Platform::IcmpHandle icmpHandle;
    QHostAddress destination;
    int probeCount;
    QTimer *sendTimer;
    QTimer *timeoutTimer;
    int timeout;
    int ttl;
    QUuid testCode;
    uint16_t identifier;
};

} // namespace ICMPPing
