/*
 * Takes one question per TCP connection and answers it with what the injected prober finds. An
 * accepted socket gathers bytes until a whole request is there, the request's depth goes to the
 * prober as the TTL, and the prober's callback encodes the record, writes it and closes. The
 * callback may run at once, much later or not at all, so it holds the socket through a guarded
 * pointer, and a timer set at accept ends connections that are still open.
 */
#include "reversetracerouteserver.h"

#include "common/serverlog.h"
#include "nettests/reversetraceroute/reversetracerouteanswer.h"
#include "nettests/reversetraceroute/reversetracerouterequest.h"

#include <QPointer>
#include <QTcpSocket>
#include <QTimer>

namespace {

// A client that never asks is dropped after this long.
constexpr int IdleLimit = 30000;

// A client on a dual-stack socket shows up IPv4-mapped; the record has room
// for IPv4 only.
QHostAddress clientAddress(const QTcpSocket &socket)
{
    bool isIPv4 = false;
    const quint32 ipv4 = socket.peerAddress().toIPv4Address(&isIPv4);
    return isIPv4 ? QHostAddress(ipv4) : QHostAddress();
}

} // namespace

ReverseTracerouteServer::ReverseTracerouteServer(HopProber prober, QObject *parent)
    : QObject(parent), prober(std::move(prober))
{
    connect(&server, &QTcpServer::newConnection, this,
            &ReverseTracerouteServer::handleNewConnection);
}

bool ReverseTracerouteServer::listen(const QHostAddress &address, quint16 port)
{
    if (!server.listen(address, port))
        return false;
    serverLog(QStringLiteral("reversetraceroute: listening on %1 port %2")
                  .arg(address.toString())
                  .arg(server.serverPort()));
    return true;
}

void ReverseTracerouteServer::handleNewConnection()
{
    // One signal may stand for several waiting connections, so the queue is emptied each time.
    while (QTcpSocket *socket = server.nextPendingConnection()) {
        socket->setParent(this);
        connect(socket, &QTcpSocket::readyRead, this, [this, socket] { handleReadyRead(socket); });
        // An abort of an open connection also ends in this signal, so the socket is released
        // however the connection closes.
        connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
        // Counted from accept and not stopped by a request, so it also closes a connection whose
        // depth got no answer. With the socket as context the timer lapses if the socket goes
        // first.
        QTimer::singleShot(IdleLimit, socket, [socket] { socket->abort(); });
    }
}

void ReverseTracerouteServer::handleReadyRead(QTcpSocket *socket)
{
    if (socket->property("asked").toBool()) {
        socket->readAll(); // one question per connection
        return;
    }
    // TCP may deliver the request in pieces. A short read is left in the socket's buffer, and the
    // next readyRead looks at the total again.
    if (socket->bytesAvailable() < ReverseTracerouteRequest::Size)
        return;
    const QByteArray bytes = socket->read(ReverseTracerouteRequest::Size);
    const auto request = ReverseTracerouteRequest::decode(bytes.constData(), bytes.size());
    const QHostAddress client = clientAddress(*socket);
    // Depth 0 would mean an echo with TTL 0, and a null client leaves nothing to aim the echo at.
    if (!request || request->depth == 0 || client.isNull()) {
        serverLog(QStringLiteral("reversetraceroute: bad request from %1, closing")
                      .arg(socket->peerAddress().toString()));
        socket->abort();
        return;
    }
    socket->setProperty("asked", true);
    const int depth = request->depth;
    emit requestReceived(depth, client.toString());

    // The client may hang up while the echo is under way; the pointer turns null when the socket
    // is deleted, and the late answer is then discarded.
    QPointer<QTcpSocket> alive(socket);
    prober(client, depth, [this, alive, client, depth](const HopAnswer &hop) {
        if (!alive)
            return;
        if (hop.router.isNull()) {
            // Nobody answered this depth: the probe hears nothing on this
            // connection and shows the hop as unanswered when its time is up.
            serverLog(QStringLiteral("reversetraceroute: %1 depth %2 router *")
                          .arg(client.toString())
                          .arg(depth));
            return;
        }
        ReverseTracerouteAnswer record;
        record.depth = quint8(depth);
        record.nodeAddress = hop.router.toIPv4Address();
        record.targetAddress = client.toIPv4Address();
        record.roundTrip = hop.roundTrip;
        serverLog(QStringLiteral("reversetraceroute: %1 depth %2 router %3")
                      .arg(client.toString())
                      .arg(depth)
                      .arg(hop.router.toString()));
        answer(alive, record.encode());
    });
}

void ReverseTracerouteServer::answer(QTcpSocket *socket, const QByteArray &bytes)
{
    if (splitDelay <= 0) {
        socket->write(bytes);
        // Closing waits until the bytes just written have gone out, unlike abort, which would
        // throw them away.
        socket->disconnectFromHost();
        return;
    }
    // A 64-byte record splits into 21 bytes now and 43 later. The flush pushes the first piece out
    // of Qt's buffer, so that it does not wait and leave together with the second.
    socket->write(bytes.left(bytes.size() / 3));
    socket->flush();
    QPointer<QTcpSocket> alive(socket);
    QTimer::singleShot(splitDelay, this, [alive, rest = bytes.mid(bytes.size() / 3)] {
        if (!alive)
            return;
        alive->write(rest);
        alive->disconnectFromHost();
    });
}
