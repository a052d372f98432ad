#pragma once

#include "nettests/icmp/echoworker.h"
#include "platform/icmpecho.h"

#include <QHostAddress>
#include <QObject>

namespace ICMPPing {

// One echo request of a ping test.
class WinAPIProbe : public QObject
{
    Q_OBJECT

public:
    WinAPIProbe(Platform::IcmpHandle icmpHandle, const QHostAddress &destination, int ttl,
                int timeout, QObject *parent = nullptr);

    void sendProbe();

    bool isFinished() const { return finished; }
    bool isReceived() const { return received; }
    qint64 roundTripTime() const { return rtt; }

signals:
    void probeFinished();

public slots:
    void handleProbeFailed();
    void handleProbeSucceeded(ICMP::EchoWorker::EchoResult result);

private:
    Platform::IcmpHandle icmpHandle;
    QHostAddress destination;
    int ttl;
    int timeout;
    qint64 rtt = 0;
    bool finished = false;
    // Whether the destination's echo reply came: the round-trip time alone
    // cannot tell, since a reply on a local network takes 0 ms.
    bool received = false;
};

} // namespace ICMPPing
