#pragma once

#include <QByteArray>
#include <QHostAddress>
#include <QList>
#include <QObject>
#include <QUdpSocket>

// Stands in for a UDP test server and answers each datagram it gets with a
// burst of junk: empty, short, right-sized but garbled, and oversized
// datagrams, sent straight back to the sender's port. It never sends more
// than maxDatagrams in all, so a test that keeps asking cannot make it flood
// without end.
class FloodingPeer : public QObject
{
    Q_OBJECT
public:
    static constexpr int defaultBurst = 200;
    static constexpr int defaultMaxDatagrams = 20000;

    explicit FloodingPeer(int burst = defaultBurst, int maxDatagrams = defaultMaxDatagrams,
                          QObject *parent = nullptr);

    bool listen(const QHostAddress &address, quint16 port);
    quint16 port() const { return socket.localPort(); }

    int datagramsReceived() const { return received; }
    int datagramsSent() const { return sent; }

    // The junk, in the order it is sent; the sizes cover the formats the
    // probe's tests read (6, 7, 16, 44, 64 and 172 bytes), one byte on either
    // side, and the largest a datagram can be.
    static QList<QByteArray> junk();

private:
    void handleDatagrams();

    QUdpSocket socket;
    QList<QByteArray> patterns;
    int burst;
    int maxDatagrams;
    int received = 0;
    int sent = 0;
};
