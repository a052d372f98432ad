/*
 * Accepts TLS connections and plays back one prepared HTTP reply to each request it receives.
 * incomingConnection wraps the raw socket and starts the handshake; readRequest then runs for
 * every batch of decrypted bytes until the request is whole, stores it in requests, writes the
 * reply and hangs up. The reply is taken from the members at that moment, so setReply has to be
 * called before the request completes, and it stays in force for later connections.
 */
#include "testhttpsserver.h"

#include <QSslSocket>

TestHttpsServer::TestHttpsServer(const QSslCertificate &certificate, const QSslKey &key,
                                 QObject *parent)
    : QTcpServer(parent), certificate(certificate), key(key)
{
}

void TestHttpsServer::setReply(int newStatus, const QByteArray &newBody,
                               const QList<QPair<QByteArray, QByteArray>> &newHeaders)
{
    status = newStatus;
    body = newBody;
    headers = newHeaders;
}

void TestHttpsServer::incomingConnection(qintptr descriptor)
{
    // The server is the parent, so a socket still open when the server goes is deleted with it.
    auto *socket = new QSslSocket(this);
    if (!socket->setSocketDescriptor(descriptor)) {
        delete socket;
        return;
    }
    socket->setLocalCertificate(certificate);
    socket->setPrivateKey(key);
    connect(socket, &QSslSocket::readyRead, this, [this, socket] { readRequest(socket); });
    connect(socket, &QSslSocket::disconnected, socket, &QObject::deleteLater);
    // A client that rejects our certificate just goes away.
    connect(socket, &QSslSocket::errorOccurred, socket, &QObject::deleteLater);
    socket->startServerEncryption();
}

void TestHttpsServer::readRequest(QSslSocket *socket)
{
    // A request may arrive in pieces, so the bytes so far are kept on the socket itself, apart
    // from other connections.
    QByteArray received = socket->property("received").toByteArray() + socket->readAll();
    socket->setProperty("received", received);

    const int headerEnd = received.indexOf("\r\n\r\n");
    if (headerEnd < 0)
        return;
    Request request;
    const QList<QByteArray> lines = received.left(headerEnd).split('\n');
    const QList<QByteArray> requestLine = lines.value(0).trimmed().split(' ');
    request.method = requestLine.value(0);
    request.target = requestLine.value(1);
    for (int i = 1; i < lines.size(); ++i) {
        const int colon = lines[i].indexOf(':');
        if (colon > 0)
            request.headers.insert(lines[i].left(colon).trimmed().toLower(),
                                   lines[i].mid(colon + 1).trimmed());
    }
    // Without a Content-Length the value is empty and toInt() gives 0: the request ends with its
    // headers.
    const int length = request.headers.value("content-length").toInt();
    // The 4 is the blank line's "\r\n\r\n": with headerEnd 100 and a length of 20, 124 bytes are
    // needed.
    if (received.size() < headerEnd + 4 + length)
        return;
    request.body = received.mid(headerEnd + 4, length);
    requests << request;
    socket->setProperty("received", QByteArray());

    const QByteArray reason = status == 200   ? "OK"
                              : status == 401 ? "Unauthorized"
                              : status == 404 ? "Not Found"
                                              : "Status";
    QByteArray reply = "HTTP/1.1 " + QByteArray::number(status) + " " + reason + "\r\n";
    for (const auto &header : headers)
        reply += header.first + ": " + header.second + "\r\n";
    reply += "Content-Length: " + QByteArray::number(body.size()) + "\r\n";
    reply += "Connection: close\r\n\r\n" + body;
    socket->write(reply);
    // Pending bytes are still sent before the socket closes; disconnected then deletes it.
    socket->disconnectFromHost();
    emit requestReceived();
}
