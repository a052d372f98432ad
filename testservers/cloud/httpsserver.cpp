#include "httpsserver.h"

#include "common/serverlog.h"

#include <QSslSocket>

HttpsServer::HttpsServer(const QSslCertificate &certificate, const QSslKey &key, Handler handler,
                         QObject *parent)
    : QTcpServer(parent), certificate(certificate), key(key), handler(std::move(handler))
{
}

void HttpsServer::incomingConnection(qintptr socketDescriptor)
{
    auto *socket = new QSslSocket(this);
    if (!socket->setSocketDescriptor(socketDescriptor)) {
        delete socket;
        return;
    }
    socket->setLocalCertificate(certificate);
    socket->setPrivateKey(key);
    socket->setPeerVerifyMode(QSslSocket::VerifyNone);

    auto buffer = QSharedPointer<QByteArray>::create();
    connect(socket, &QSslSocket::readyRead, this, [this, socket, buffer] {
        buffer->append(socket->readAll());
        // Bounded by the buffer: every complete request shortens it.
        for (;;) {
            HttpRequest request;
            const HttpMessage::ParseResult result = HttpMessage::takeRequest(*buffer, &request);
            if (result == HttpMessage::ParseResult::Incomplete)
                return;
            if (result == HttpMessage::ParseResult::Bad) {
                serverLog(QStringLiteral("https: malformed request, connection dropped"));
                socket->abort();
                return;
            }
            socket->write(HttpMessage::encodeResponse(handler(request)));
        }
    });
    connect(socket, &QSslSocket::disconnected, socket, &QObject::deleteLater);
    connect(socket, QOverload<const QList<QSslError> &>::of(&QSslSocket::sslErrors), socket,
            [](const QList<QSslError> &errors) {
                for (const QSslError &error : errors)
                    serverLog(QStringLiteral("https: TLS error %1").arg(error.errorString()));
            });
    if (!plainText)
        socket->startServerEncryption();
}
