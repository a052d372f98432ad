#pragma once

#include "nettests/icmp/echoworker.h"
#include "platform/icmpecho.h"

#include <QHostAddress>
#include <QHostInfo>
#include <QJsonObject>
#include <QObject>

namespace Traceroute {

// One echo request of a trace, at one depth (time to live).
class WinAPIProbe : public QObject
{
    Q_OBJECT

public:
    WinAPIProbe(Platform::IcmpHandle icmpHandle, const QHostAddress &destination, int depth,
                int timeout, QObject *parent = nullptr);

    void sendProbe();
    void toJson(QJsonObject &node) const;

    bool isFinished() const { return finished; }
    int probeDepth() const { return depth; }
    qint64 roundTripTime() const { return rtt; }
    QHostAddress address() const { return nodeAddress; }
    // The node's address text, "*" when nobody answered.
    QString addressText() const;
    // The name the reverse lookup found, empty while it runs or found none.
    QString hostName() const;

signals:
    void probeFinished();

public slots:
    void nodeHostLookupFinished(QHostInfo host);
    void handleProbeFailed();
    void handleProbeSucceeded(ICMP::EchoWorker::EchoResult result);

private:
    Platform::IcmpHandle icmpHandle;
    QHostAddress nodeAddress;
    QHostAddress destination;
    int depth;
    bool attained = false;
    bool finished = false;
    qint64 rtt = -1;
    QHostInfo hostInfo;
    int timeout;
};

} // namespace Traceroute
