#pragma once

#include "streampacket.h"
#include "udpstreamstats.h"

#include <QAbstractSocket>
#include <QHostAddress>
#include <QJsonObject>
#include <QList>
#include <QObject>
#include <QSharedPointer>
#include <QTimer>
#include <QUuid>

class QUdpSocket;
class UdpStreamInfo;

// Imitates one or more voice calls: per channel a 20-second stream of
// 172-byte packets each way with the stream server, measuring jitter and
// loss downstream itself and upstream from the server's report.
class UdpStream : public QObject
{
    Q_OBJECT
public:
    static constexpr quint16 serverPort = 10011;
    static constexpr int maximumChannels = 25;
    static constexpr int finishTimeoutMs = 30000;

    UdpStream(QUuid testCode, QHostAddress destination, quint16 identifier, int channelCount,
              QObject *parent = nullptr);
    ~UdpStream() override;

    // False, with nothing sent, when the channel count is outside 1 to 25.
    bool start();

    // One datagram that arrived on a channel (0 for the first one created):
    // what the channel's socket handler does with each datagram it reads.
    void receiveDatagram(int channel, const QByteArray &datagram);

signals:
    void udpStreamFinished(QUuid testCode, uint16_t identifier, QJsonObject data);

public slots:
    void handleConnected();
    void sendReadyPackets();
    void sendUDPStreamPacket(UdpStreamInfo *pStream);
    void sendUDPControlPacket(StreamPacket p, QUdpSocket *pSock);
    void handleUDPStreamPacket();
    void handleSocketError(QAbstractSocket::SocketError e);
    bool isUDPStreamFinished();
    void handleUDPStreamFinished();
    void fillStats(UDPStreamStats &stats);

private:
    void handleDatagram(UdpStreamInfo *channel, const QByteArray &datagram);
    void requestFinish();

    QUuid testCode;
    QHostAddress destination;
    QTimer *finishTimer;
    QTimer *sendTimer;
    quint16 identifier;
    int channelCount;
    QList<QSharedPointer<UdpStreamInfo>> channels;
    bool finished = false;
};
