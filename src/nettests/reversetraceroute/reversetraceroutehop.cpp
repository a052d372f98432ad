#include "reversetraceroutehop.h"

#include "nettests/reversetraceroute/reversetracerouteanswer.h"

ReverseTracerouteHop::ReverseTracerouteHop(quint8 depth, QObject *parent)
    : QObject(parent), tcpSocket(this), hopDepth(depth)
{
    // Each connection carries one 64-byte answer. Whatever a server sends
    // beyond it stays in the kernel instead of growing this process.
    tcpSocket.setReadBufferSize(ReverseTracerouteAnswer::Size);
    connect(&tcpSocket, &QTcpSocket::connected, this, &ReverseTracerouteHop::connected);
    connect(&tcpSocket, &QTcpSocket::readyRead, this, &ReverseTracerouteHop::readyRead);
}

void ReverseTracerouteHop::setAnswer(const QHostAddress &nodeAddress,
                                     const QHostAddress &targetAddress, qint64 roundTrip)
{
    node = nodeAddress;
    target = targetAddress;
    rtt = roundTrip;
}

void ReverseTracerouteHop::lookedUp(const QHostInfo &host)
{
    hostInfo = host;
    lookupPending = false;
    emit nameLookedUp();
}
