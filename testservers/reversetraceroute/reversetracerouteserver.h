#pragma once

#include "reversetraceroute/hopprober.h"

#include <QHostAddress>
#include <QObject>
#include <QTcpServer>

class QTcpSocket;

// The provider's reverse traceroute server (TCP 10012): for each connection's
// 7-byte request of depth d it has its prober send one echo with TTL d towards
// the client's address, then answers the 64-byte record (router, the client's
// address as seen here, round trip) and closes. A depth whose echo nobody
// answered gets no answer at all; the connection stays open until the probe
// gives up on it.
class ReverseTracerouteServer : public QObject
{
    Q_OBJECT

public:
    static constexpr quint16 DefaultPort = 10012;

    explicit ReverseTracerouteServer(HopProber prober = unansweredHopProber(),
                                     QObject *parent = nullptr);

    bool listen(const QHostAddress &address, quint16 port = DefaultPort);
    QHostAddress serverAddress() const { return server.serverAddress(); }

    // Sends each answer in two pieces this many ms apart; 0 sends it whole.
    void setSplitAnswers(int milliseconds) { splitDelay = milliseconds; }

signals:
    void requestReceived(int depth, QString client);

private:
    void handleNewConnection();
    void handleReadyRead(QTcpSocket *socket);
    void answer(QTcpSocket *socket, const QByteArray &bytes);

    QTcpServer server;
    HopProber prober;
    int splitDelay = 0;
};
