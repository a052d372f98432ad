#pragma once

#include "udpecho/udpechofaults.h"

#include <QElapsedTimer>
#include <QHostAddress>
#include <QList>
#include <QObject>
#include <QUdpSocket>

// The provider's UDP echo service: every 6-byte probe goes back unchanged to
// where it came from; anything else is dropped.
class UdpEchoServer : public QObject
{
    Q_OBJECT

public:
    static constexpr quint16 DefaultPort = 5061;

    explicit UdpEchoServer(UdpEchoFaults faults = {}, QObject *parent = nullptr);

    bool listen(const QHostAddress &address, quint16 port = DefaultPort);
    quint16 port() const { return socket.localPort(); }

    // When each probe arrived, in nanoseconds of the server's own clock,
    // so the pacing of a sender can be judged where it counts.
    QList<qint64> arrivals() const { return arrivalTimes; }
    int probesReceived() const { return received; }

private:
    void handleReadyRead();
    void answer(const QByteArray &reply, const QHostAddress &address, quint16 port, bool echo);

    UdpEchoFaults faults;
    QUdpSocket socket; // a child, so it moves along when the server runs on a thread of its own
    QElapsedTimer clock;
    QList<qint64> arrivalTimes;
    int received = 0;
};
