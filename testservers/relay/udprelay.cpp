/*
 * Passes datagrams both ways between many clients and one server through a single listening
 * socket. A client's first datagram opens a socket of its own towards the server; one hash leads
 * from the client's address and port to that socket, the other from the socket back to the client,
 * so that a server's reply leaves through the listener to the right place. Both directions end in
 * forward, which drops, rewrites and delays by that direction's settings and draws from one shared
 * random generator.
 */
#include "udprelay.h"

#include "common/serverlog.h"

#include <QNetworkDatagram>
#include <QTimer>
#include <QUdpSocket>

namespace {

// Clients stay in the hashes once added, so this bounds the distinct clients over the relay's
// whole life; those already known keep being served when it is reached.
constexpr int maximumClients = 256;
// After this many reads a busy socket hands control back to the event loop, so that the other
// sockets and the delayed sends get their turn.
constexpr int datagramsPerNotification = 256;

} // namespace

UdpRelay::UdpRelay(QHostAddress server, quint16 serverPort, QObject *parent)
    : QObject(parent), server(std::move(server)), serverPort(serverPort),
      listener(new QUdpSocket(this))
{
    connect(listener, &QUdpSocket::readyRead, this, &UdpRelay::handleClientDatagrams);
}

bool UdpRelay::listen(const QHostAddress &address, quint16 port)
{
    if (!listener->bind(address, port))
        return false;
    // Room for a few hundred ms of 25 channels when the machine is busy,
    // so that the kernel's drops do not mix with the ones under test.
    listener->setSocketOption(QAbstractSocket::ReceiveBufferSizeSocketOption, 1 << 20);
    serverLog(QStringLiteral("Relay on %1 UDP %2 to %3 UDP %4")
                  .arg(address.toString())
                  .arg(this->port())
                  .arg(server.toString())
                  .arg(serverPort));
    return true;
}

quint16 UdpRelay::port() const
{
    return listener->localPort();
}

void UdpRelay::addRewrite(Direction direction, const QByteArray &from, const QByteArray &to)
{
    impairment[direction].rewrites.append({from, to});
}

void UdpRelay::setDropShare(Direction direction, double share)
{
    impairment[direction].dropShare = share;
}

void UdpRelay::setDelay(Direction direction, int minMs, int maxMs)
{
    impairment[direction].minDelayMs = minMs;
    // uniform_int_distribution needs its minimum not to exceed its maximum; a call with 30 and 10
    // therefore gives a fixed 30 ms.
    impairment[direction].maxDelayMs = qMax(minMs, maxMs);
}

void UdpRelay::handleClientDatagrams()
{
    for (int i = 0; i < datagramsPerNotification && listener->hasPendingDatagrams(); ++i) {
        const QNetworkDatagram datagram = listener->receiveDatagram(65535);
        if (!datagram.isValid())
            break;
        const QString key = datagram.senderAddress().toString() + QLatin1Char(' ') +
                            QString::number(datagram.senderPort());
        QUdpSocket *upstream = towardsServer.value(key);
        if (!upstream) {
            // The datagram has already been read, so skipping it here loses it.
            if (towardsServer.size() >= maximumClients)
                continue;
            upstream = new QUdpSocket(this);
            // The wildcard address has to be of the server's family; port 0 lets the system choose
            // a distinct port for each client.
            upstream->bind(server.protocol() == QAbstractSocket::IPv6Protocol
                               ? QHostAddress(QHostAddress::AnyIPv6)
                               : QHostAddress(QHostAddress::AnyIPv4),
                           0);
            upstream->setSocketOption(QAbstractSocket::ReceiveBufferSizeSocketOption, 1 << 20);
            towardsServer.insert(key, upstream);
            clientOf.insert(upstream, {datagram.senderAddress(), quint16(datagram.senderPort())});
            connect(upstream, &QUdpSocket::readyRead, this,
                    [this, upstream]() { handleServerDatagrams(upstream); });
        }
        forward(Upstream, datagram.data(), upstream, server, serverPort);
    }
}

void UdpRelay::handleServerDatagrams(QUdpSocket *upstream)
{
    const Client client = clientOf.value(upstream);
    for (int i = 0; i < datagramsPerNotification && upstream->hasPendingDatagrams(); ++i) {
        const QNetworkDatagram datagram = upstream->receiveDatagram(65535);
        if (!datagram.isValid())
            break;
        forward(Downstream, datagram.data(), listener, client.address, client.port);
    }
}

void UdpRelay::forward(Direction direction, QByteArray data, QUdpSocket *via,
                       const QHostAddress &to, quint16 toPort)
{
    Impairment &path = impairment[direction];
    // The distribution takes a share from 0 to 1. A share of 0 draws nothing, so it does not shift
    // the sequence that a given seed yields for the delays.
    if (path.dropShare > 0 && std::bernoulli_distribution(path.dropShare)(random)) {
        return;
    }
    // Rewrites run in the order they were added, each on the result of the one before: a to b
    // followed by b to c turns a into c.
    for (const auto &rewrite : qAsConst(path.rewrites))
        data.replace(rewrite.first, rewrite.second);

    if (path.maxDelayMs <= 0) {
        via->writeDatagram(data, to, toPort);
        return;
    }
    // Each datagram draws its own delay, so order may change: with 0 to 40 ms, one arriving at 0
    // and drawing 35 leaves after one arriving at 20 and drawing 5.
    const int delay = std::uniform_int_distribution<int>(path.minDelayMs, path.maxDelayMs)(random);
    // The sending socket is the timer's context, so a pending send lapses if that socket is
    // destroyed first.
    QTimer::singleShot(delay, Qt::PreciseTimer, via,
                       [via, data, to, toPort]() { via->writeDatagram(data, to, toPort); });
}
