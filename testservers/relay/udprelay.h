#pragma once

#include <QByteArray>
#include <QHash>
#include <QHostAddress>
#include <QList>
#include <QObject>
#include <QPair>

#include <random>

class QUdpSocket;

// A UDP forwarder between the probe and a test server that impairs the path
// in known ways: it rewrites bytes (as a SIP ALG rewrites addresses), drops
// a share of the datagrams and delays each by a random time. Every client
// socket gets its own socket towards the server, as behind a NAT.
class UdpRelay : public QObject
{
    Q_OBJECT
public:
    enum Direction { Upstream, Downstream }; // probe to server, server to probe

    UdpRelay(QHostAddress server, quint16 serverPort, QObject *parent = nullptr);

    bool listen(const QHostAddress &address, quint16 port);
    quint16 port() const;

    // Every occurrence of from becomes to.
    void addRewrite(Direction direction, const QByteArray &from, const QByteArray &to);
    void setDropShare(Direction direction, double share);
    // Each datagram waits a uniformly drawn time from minMs to maxMs.
    void setDelay(Direction direction, int minMs, int maxMs);
    void setSeed(quint32 seed) { random.seed(seed); }

private:
    struct Impairment
    {
        QList<QPair<QByteArray, QByteArray>> rewrites;
        double dropShare = 0;
        int minDelayMs = 0;
        int maxDelayMs = 0;
    };
    struct Client
    {
        QHostAddress address;
        quint16 port;
    };

    void handleClientDatagrams();
    void handleServerDatagrams(QUdpSocket *towardsServer);
    void forward(Direction direction, QByteArray data, QUdpSocket *via, const QHostAddress &to,
                 quint16 toPort);

    QHostAddress server;
    quint16 serverPort;
    QUdpSocket *listener;
    QHash<QString, QUdpSocket *> towardsServer;
    QHash<QUdpSocket *, Client> clientOf;
    Impairment impairment[2];
    std::mt19937 random{0x51a1};
};
