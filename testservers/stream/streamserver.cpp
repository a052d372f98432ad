/*
 * Sorts the datagrams of one UDP socket into sessions, one for each client address and port. A
 * packet from a known client goes to its session; from an unknown one only a control packet
 * counts, and it creates, registers and starts a session that sends through the same socket. The
 * session's report signal is passed on and also starts the countdown to its removal.
 */
#include "streamserver.h"

#include "common/serverlog.h"
#include "nettests/udpstream/streampacket.h"
#include "streamsession.h"

#include <QNetworkDatagram>
#include <QTimer>
#include <QUdpSocket>

namespace {

// A finished session lingers this long, so that late copies of the client's
// start packet do not begin a new stream.
constexpr int sessionLingerMs = 10000;
// Lingering sessions count too, so a place becomes free only when a finished session's linger time
// is over.
constexpr int maximumSessions = 256;

} // namespace

StreamServer::StreamServer(QObject *parent) : QObject(parent), socket(new QUdpSocket(this))
{
    connect(socket, &QUdpSocket::readyRead, this, &StreamServer::handleDatagrams);
}

bool StreamServer::listen(const QHostAddress &address, quint16 port)
{
    if (!socket->bind(address, port))
        return false;
    // Room for a few hundred ms of 25 channels when the machine is busy,
    // so that the kernel's drops do not mix with the ones under test.
    socket->setSocketOption(QAbstractSocket::ReceiveBufferSizeSocketOption, 1 << 20);
    serverLog(
        QStringLiteral("Stream server on %1 UDP %2").arg(address.toString()).arg(this->port()));
    return true;
}

quint16 StreamServer::port() const
{
    return socket->localPort();
}

void StreamServer::handleDatagrams()
{
    // The bound lets the sessions' timers run between batches when packets keep coming in.
    for (int i = 0; i < 256 && socket->hasPendingDatagrams(); ++i) {
        const QNetworkDatagram datagram = socket->receiveDatagram(65535);
        if (!datagram.isValid())
            break;
        // Datagrams that do not parse or carry another magic value are ignored before they can
        // touch a session.
        const std::optional<StreamPacket> packet = StreamPacket::fromDatagram(datagram.data());
        if (!packet || packet->magic() != StreamPacket::magicValue)
            continue;

        const QHostAddress client = datagram.senderAddress();
        const quint16 clientPort = quint16(datagram.senderPort());
        const QString key = client.toString() + QLatin1Char(' ') + QString::number(clientPort);
        StreamSession *session = sessions.value(key);
        if (session) {
            session->handlePacket(*packet);
            continue;
        }
        // Stray stream packets, such as those that arrive after a session was removed, must not
        // open a new one.
        if (packet->type() != StreamPacket::Control || sessions.size() >= maximumSessions)
            continue;

        // The session borrows the server's socket, so that its packets come from the port the
        // client wrote to, as a NAT on the way expects.
        session = new StreamSession(socket, client, clientPort, controlProbe, this);
        sessions.insert(key, session);
        connect(session, &StreamSession::reportSent, this, &StreamServer::reportSent);
        connect(session, &StreamSession::controlEchoed, this, &StreamServer::controlEchoed);
        // A session reports only once, so this removal is scheduled once. Until it runs the
        // session stays in the hash and absorbs late packets from its client.
        connect(session, &StreamSession::reportSent, this, [this, key, session]() {
            QTimer::singleShot(sessionLingerMs, this, [this, key, session]() {
                sessions.remove(key);
                session->deleteLater();
            });
        });
        serverLog(QStringLiteral("Stream server: stream to %1 port %2")
                      .arg(client.toString())
                      .arg(clientPort));
        // Started only after it is registered and connected, since start sends the first packet at
        // once.
        session->start();
        emit sessionStarted();
    }
}
