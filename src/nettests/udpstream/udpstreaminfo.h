#pragma once

#include <QAbstractSocket>
#include <QElapsedTimer>
#include <QMap>
#include <QObject>

class QUdpSocket;

// One channel of a UDP stream test: its socket, the server's packets it has
// received and the stream it sends back, paced from its own stream clock.
class UdpStreamInfo : public QObject
{
    Q_OBJECT
public:
    static constexpr int streamLength = 1000;
    static constexpr int packetIntervalMs = 20;
    static constexpr int maximumEchoesPerSecond = 3;

    explicit UdpStreamInfo(QObject *parent = nullptr);

    QUdpSocket *socket() const { return sock; }

    // The stream clock starts with the server's first stream packet.
    void startStreamClock();
    bool isReadyToSend() const;
    void countSent() { ++sent; }
    int sentCount() const { return sent; }

    // True while this second's allowance of control packet echoes lasts;
    // takes one from it.
    bool takeEcho();

    // The count is held to 0 to 1000, so the loss stays a ratio.
    void setUpstreamReport(qint32 received, double jitterMs);
    qint32 upstreamReceivedCount() const { return upstreamReceived; }
    double upstreamJitterMs() const { return upstreamJitter; }

    // Distinct sequence numbers received, held to a stream's length: more
    // would push the loss below zero.
    int receivedCount() const { return qMin(receivedPackets.size(), streamLength); }
    double downstreamJitter() const;
    bool isFinished() const;

signals:
    void connected();
    void readyRead();
    void error(QAbstractSocket::SocketError socketError);

public slots:
    void logPacket(int seq);

private:
    double upstreamJitter;
    qint32 upstreamReceived = 0;
    int sent = 0;
    QMap<quint16, qint64> receivedPackets;
    QUdpSocket *sock;
    QElapsedTimer streamClock;
    QElapsedTimer echoWindow;
    int echoesInWindow = 0;
};
