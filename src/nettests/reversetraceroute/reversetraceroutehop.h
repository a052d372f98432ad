#pragma once

#include <QHostAddress>
#include <QHostInfo>
#include <QObject>
#include <QTcpSocket>

// One depth of a reverse traceroute: its own connection to the server, and
// what the server found there once it answers.
class ReverseTracerouteHop : public QObject
{
    Q_OBJECT

public:
    explicit ReverseTracerouteHop(quint8 depth, QObject *parent = nullptr);

    QTcpSocket &socket() { return tcpSocket; }
    quint8 depth() const { return hopDepth; }

    // Answered once the server's answer arrived; the node address may then
    // still be 0.0.0.0, which the server sends as it is.
    bool isAnswered() const { return !node.isNull(); }
    void setAnswer(const QHostAddress &nodeAddress, const QHostAddress &targetAddress,
                   qint64 roundTrip);
    QHostAddress nodeAddress() const { return node; }
    QHostAddress targetAddress() const { return target; }
    qint64 roundTrip() const { return rtt; }
    const QHostInfo &nodeHostInfo() const { return hostInfo; }
    // Between the start of the node address's reverse lookup and its result.
    void startLookup() { lookupPending = true; }
    bool isLookupPending() const { return lookupPending; }

signals:
    void connected();
    void readyRead();
    void nameLookedUp();

public slots:
    void lookedUp(const QHostInfo &host);

private:
    QTcpSocket tcpSocket;
    QHostAddress node;
    QHostAddress target;
    QHostInfo hostInfo;
    qint64 rtt = -1;
    quint8 hopDepth;
    bool lookupPending = false;
};
