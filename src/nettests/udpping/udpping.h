#pragma once

#include "nettests/udpping/udppingprobe.h"
#include "nettests/udpping/udppingstats.h"

#include <QHostAddress>
#include <QJsonObject>
#include <QList>
#include <QObject>
#include <QSharedPointer>
#include <QTimer>
#include <QUdpSocket>
#include <QUuid>

// Round trip and loss of a voice-like stream: count small probes, one every
// interval ms, echoed by the provider's UDP echo service; the test ends when
// every probe is answered, timeout ms after the last probe, or on a socket
// error.
class UDPPing : public QObject
{
    Q_OBJECT

public:
    UDPPing(QUuid testCode, QHostAddress destination, quint16 port, int count, int interval,
            quint16 identifier, int timeout, QObject *parent = nullptr);

    bool start();

signals:
    void udpPingFinished(QUuid testCode, uint16_t identifier, QJsonObject data);

public slots:
    void handleConnected();
    void handleNewData();
    void handleSocketError(QAbstractSocket::SocketError error);
    void handleUDPPingFinished();
    bool isUDPPingFinished();

private:
    void sendProbe();
    void fillStats(UDPPingStats &stats);

    QUdpSocket socket;
    QList<QSharedPointer<UDPPingProbe>> probes;
    QUuid testCode;
    QHostAddress destination;
    quint16 port;
    QTimer *sendTimer;
    QTimer *finalTimer;
    int probeCount;
    int sendInterval;
    quint16 identifier;
    // The finished signal goes out once, whichever of the final timer, the
    // last echo or a socket error comes first.
    bool finished = false;
};
