#pragma once

#include "nettests/udpstream/streampacket.h"

#include <QElapsedTimer>
#include <QHostAddress>
#include <QMap>
#include <QObject>

class QTimer;
class QUdpSocket;

// One client socket of the stream server: streams 1000 packets to it at
// 20 ms, records the client's stream and reports what arrived.
class StreamSession : public QObject
{
    Q_OBJECT
public:
    static constexpr int streamLength = 1000;
    static constexpr int packetIntervalMs = 20;
    // Quiet time after the last client packet before the report goes out
    // although the client's stream is incomplete.
    static constexpr int reportAfterSilenceMs = 1500;

    StreamSession(QUdpSocket *socket, QHostAddress client, quint16 clientPort,
                  bool sendControlProbe, QObject *parent = nullptr);

    void start();
    // A datagram of the right size from this session's client.
    void handlePacket(const StreamPacket &packet);
    bool isReported() const { return reported; }

signals:
    void reportSent(qint32 received, quint32 jitterMicros);
    void controlEchoed(bool unchanged);

private:
    void sendDue();
    void send(const StreamPacket &packet);
    void sendThrice(const StreamPacket &packet);
    void sendReport();

    QUdpSocket *socket;
    QHostAddress client;
    quint16 clientPort;
    bool sendControlProbe;
    QElapsedTimer clock;
    int sent = 0;
    QTimer *paceTimer;
    QTimer *silenceTimer;
    QMap<quint16, qint64> arrivalsMicros;
    StreamPacket controlProbe;
    bool reported = false;
};
