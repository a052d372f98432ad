/*
 * Each incoming datagram sets off a burst of writes back to its sender, taken in turn from a list
 * of junk built once in the constructor. The counters run over the whole life of the object and
 * are shared by all senders.
 */
#include "floodingpeer.h"

#include "common/serverlog.h"

#include <QNetworkDatagram>

FloodingPeer::FloodingPeer(int burst, int maxDatagrams, QObject *parent)
    : QObject(parent), patterns(junk()), burst(burst), maxDatagrams(maxDatagrams)
{
    connect(&socket, &QUdpSocket::readyRead, this, &FloodingPeer::handleDatagrams);
}

bool FloodingPeer::listen(const QHostAddress &address, quint16 port)
{
    return socket.bind(address, port);
}

QList<QByteArray> FloodingPeer::junk()
{
    QList<QByteArray> list;
    list.append(QByteArray());
    for (const int size : {1, 5, 6, 7, 8, 15, 16, 17, 43, 44, 45, 63, 64, 65, 171, 172, 173, 1500})
        list.append(QByteArray(size, char(0xA5)));
    // Right sizes, the first bytes of a real message and garbage after them.
    QByteArray nearlySip("SIP/2.0 200 OK\r\nVia: ");
    nearlySip.append(QByteArray(400, 'x'));
    list.append(nearlySip);
    // The largest UDP payload over IPv4: 65535 less 20 bytes of IP header and 8 of UDP header.
    list.append(QByteArray(65507, '\xff'));
    return list;
}

void FloodingPeer::handleDatagrams()
{
    while (socket.hasPendingDatagrams()) {
        const QNetworkDatagram datagram = socket.receiveDatagram();
        ++received;
        // The total picks the pattern, so a burst goes on where the last one ended: with 21
        // patterns and a burst of 200, the second request starts at pattern 11. A failed write
        // counts as sent too.
        for (int i = 0; i < burst && sent < maxDatagrams; ++i) {
            socket.writeDatagram(patterns.at(sent % patterns.size()), datagram.senderAddress(),
                                 datagram.senderPort());
            ++sent;
        }
    }
    if (sent >= maxDatagrams)
        serverLog(QStringLiteral("flood: %1 datagrams sent, stopping").arg(sent));
}
