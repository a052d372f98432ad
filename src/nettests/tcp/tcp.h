#pragma once

#include <QAbstractSocket>
#include <QHostInfo>
#include <QJsonObject>
#include <QObject>
#include <QUuid>

class QTcpSocket;
class QTimer;

// Can this computer open a TCP connection to the destination within five
// seconds? Nothing is sent; the connection is closed as soon as it stands.
class TCP : public QObject
{
    Q_OBJECT
public:
    static constexpr int connectTimeoutMs = 5000;

    TCP(QUuid testCode, QHostInfo destination, quint16 port, QObject *parent = nullptr);

    // Always true: every outcome, even a failed lookup, ends in tcpFinished.
    bool start();

signals:
    void tcpFinished(QUuid testCode, QJsonObject data);

private slots:
    void handleConnected();
    void handleSocketError(QAbstractSocket::SocketError e);
    void handleTimeout();
    void handleTCPFinished();

private:
    QUuid testCode;
    QHostInfo destination;
    quint16 port;
    QTimer *connectTimer;
    QTcpSocket *socket;
    QString status;
    bool finished = false;
};
