#include "hostilehttpserver.h"

#include "common/serverlog.h"

#include <QPointer>
#include <QSharedPointer>
#include <QSslSocket>
#include <QTimer>

#include <zlib.h>

namespace {

constexpr qint64 chunkSize = 64 * 1024;
// Write more only when the socket has drained below this, so the server's own
// memory stays small however large the body it plays.
constexpr qint64 writeAhead = 4 * chunkSize;
constexpr qint64 trickledBodySize = 100000;
constexpr int maxHeadBytes = 16 * 1024;

QByteArray okHead(qint64 length)
{
    QByteArray head = "HTTP/1.1 200 OK\r\nContent-Type: application/json\r\n";
    if (length >= 0)
        head += "Content-Length: " + QByteArray::number(length) + "\r\n";
    else
        head += "Connection: close\r\n";
    return head + "\r\n";
}

} // namespace

HostileHttpServer::HostileHttpServer(Behaviour behaviour, const QSslCertificate &certificate,
                                     const QSslKey &key,
                                     const QSslCertificate &untrustedCertificate,
                                     const QSslKey &untrustedKey, QObject *parent)
    : QTcpServer(parent), behaviour(behaviour), certificate(certificate), key(key),
      untrustedCertificate(untrustedCertificate), untrustedKey(untrustedKey)
{
    connect(&plainServer, &QTcpServer::newConnection, this, [this] {
        while (QTcpSocket *socket = plainServer.nextPendingConnection()) {
            ++plainAccepted;
            serverLog(QStringLiteral("hostile: plain HTTP connection"));
            socket->abort();
            socket->deleteLater();
        }
    });
}

bool HostileHttpServer::listen()
{
    return QTcpServer::listen(QHostAddress::LocalHost) &&
           plainServer.listen(QHostAddress::LocalHost);
}

QUrl HostileHttpServer::base() const
{
    return QUrl(QStringLiteral("https://127.0.0.1:%1/").arg(serverPort()));
}

quint16 HostileHttpServer::plainHttpPort() const
{
    return plainServer.serverPort();
}

void HostileHttpServer::incomingConnection(qintptr socketDescriptor)
{
    auto *socket = new QSslSocket(this);
    if (!socket->setSocketDescriptor(socketDescriptor)) {
        delete socket;
        return;
    }
    ++accepted;
    ++open;
    serverLog(QStringLiteral("hostile: connection"));
    const bool untrusted = behaviour == Behaviour::UntrustedCertificate;
    socket->setLocalCertificate(untrusted ? untrustedCertificate : certificate);
    socket->setPrivateKey(untrusted ? untrustedKey : key);
    socket->setPeerVerifyMode(QSslSocket::VerifyNone);

    auto head = QSharedPointer<QByteArray>::create();
    connect(socket, &QSslSocket::readyRead, this, [this, socket, head] {
        const bool answered = head->endsWith("\r\n\r\n");
        const QByteArray data = socket->readAll();
        if (answered)
            return; // a request body, or a second request: never answered
        head->append(data);
        const int end = head->indexOf("\r\n\r\n");
        if (end < 0) {
            if (head->size() > maxHeadBytes)
                socket->abort();
            return;
        }
        head->truncate(end + 4);
        heads.append(*head);
        serverLog(QStringLiteral("hostile: %1")
                      .arg(QString::fromLatin1(head->left(head->indexOf('\r')))));
        answer(socket);
    });
    connect(socket, &QSslSocket::disconnected, this, [this, socket] {
        --open;
        socket->deleteLater();
    });
    socket->startServerEncryption();
}

void HostileHttpServer::answer(QSslSocket *socket)
{
    switch (behaviour) {
    case Behaviour::HugeAnnouncedBody:
        socket->write(okHead(hugeBodySize));
        streamBody(socket, hugeBodySize);
        break;
    case Behaviour::HugeUnannouncedBody:
        socket->write(okHead(-1));
        streamBody(socket, hugeBodySize);
        break;
    case Behaviour::TrickledBody:
        socket->write(okHead(trickledBodySize));
        trickle(socket, trickledBodySize);
        break;
    case Behaviour::HeadersThenSilence:
        socket->write(okHead(trickledBodySize));
        break;
    case Behaviour::NoAnswer:
        break;
    case Behaviour::RedirectToPlainHttp:
        socket->write(
            redirectTo(QUrl(QStringLiteral("http://127.0.0.1:%1/elsewhere").arg(plainHttpPort()))));
        break;
    case Behaviour::RedirectToHttps:
        socket->write(redirectTo(QUrl(base().toString() + QStringLiteral("elsewhere"))));
        break;
    case Behaviour::UntrustedCertificate:
        socket->write("HTTP/1.1 404 Not Found\r\nContent-Length: 0\r\n\r\n");
        break;
    case Behaviour::CompressedZeros: {
        const QByteArray &body = gzippedZeros();
        socket->write("HTTP/1.1 200 OK\r\nContent-Type: application/json\r\n"
                      "Content-Encoding: gzip\r\nContent-Length: " +
                      QByteArray::number(body.size()) + "\r\n\r\n");
        socket->write(body);
        sent += body.size();
        break;
    }
    }
}

void HostileHttpServer::streamBody(QSslSocket *socket, qint64 size)
{
    const auto left = QSharedPointer<qint64>::create(size);
    const QByteArray chunk(chunkSize, ' ');
    auto fill = [this, socket, left, chunk] {
        while (*left > 0 && socket->bytesToWrite() + socket->encryptedBytesToWrite() < writeAhead &&
               socket->state() == QAbstractSocket::ConnectedState) {
            const qint64 size = qMin(*left, chunkSize);
            socket->write(chunk.constData(), size);
            *left -= size;
            sent += size;
        }
        if (*left == 0 && behaviour == Behaviour::HugeUnannouncedBody)
            socket->disconnectFromHost();
    };
    connect(socket, &QSslSocket::encryptedBytesWritten, socket, fill);
    fill();
}

void HostileHttpServer::trickle(QSslSocket *socket, qint64 size)
{
    const auto left = QSharedPointer<qint64>::create(size);
    auto *timer = new QTimer(socket);
    connect(timer, &QTimer::timeout, socket, [this, socket, timer, left] {
        if (*left <= 0) {
            timer->stop();
            return;
        }
        socket->write(" ");
        --*left;
        ++sent;
    });
    timer->start(trickleIntervalMs);
}

QByteArray HostileHttpServer::redirectTo(const QUrl &target) const
{
    return "HTTP/1.1 302 Found\r\nLocation: " + target.toEncoded() +
           "\r\nContent-Length: 0\r\n\r\n";
}

const QByteArray &HostileHttpServer::gzippedZeros()
{
    if (!gzipped.isEmpty())
        return gzipped;
    // Deflated a chunk at a time, so that the server never holds what the
    // client would inflate; windowBits 16 + 15 asks zlib for the gzip frame.
    z_stream stream{};
    if (deflateInit2(&stream, Z_BEST_COMPRESSION, Z_DEFLATED, 16 + 15, 9, Z_DEFAULT_STRATEGY) !=
        Z_OK)
        return gzipped;
    QByteArray zeros(int(chunkSize) * 16, '\0');
    QByteArray out(int(chunkSize), Qt::Uninitialized);
    qint64 left = inflated;
    int flush = Z_NO_FLUSH;
    do {
        const qint64 take = qMin<qint64>(left, zeros.size());
        left -= take;
        flush = left == 0 ? Z_FINISH : Z_NO_FLUSH;
        stream.next_in = reinterpret_cast<Bytef *>(zeros.data());
        stream.avail_in = uInt(take);
        do {
            stream.next_out = reinterpret_cast<Bytef *>(out.data());
            stream.avail_out = uInt(out.size());
            deflate(&stream, flush);
            gzipped.append(out.constData(), out.size() - int(stream.avail_out));
        } while (stream.avail_out == 0);
    } while (flush != Z_FINISH);
    deflateEnd(&stream);
    return gzipped;
}
