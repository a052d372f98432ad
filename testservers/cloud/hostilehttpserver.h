#pragma once

#include <QHostAddress>
#include <QList>
#include <QSslCertificate>
#include <QSslKey>
#include <QTcpServer>
#include <QUrl>

class QSslSocket;

// A cloud gone wrong, for the probe's robustness tests: it answers every
// request over HTTPS with one named misbehaviour. Unlike HttpsServer it writes
// its answers piece by piece, so it can stream a body of hundreds of
// megabytes without holding it, trickle one, or fall silent half-way.
class HostileHttpServer : public QTcpServer
{
    Q_OBJECT
public:
    enum class Behaviour {
        // 200 with a Content-Length of hugeBodySize, then that many bytes.
        HugeAnnouncedBody,
        // 200 without a length, bytes until the client gives up (or
        // hugeBodySize), then the end of the connection ends the body.
        HugeUnannouncedBody,
        // 200 with a modest Content-Length, one byte every trickleIntervalMs.
        TrickledBody,
        // 200 with a Content-Length, then nothing more.
        HeadersThenSilence,
        // The TLS handshake completes; no answer ever comes.
        NoAnswer,
        // A 302 whose Location is plain HTTP on plainHttpPort().
        RedirectToPlainHttp,
        // A 302 to this same server over HTTPS.
        RedirectToHttps,
        // An ordinary 404, behind a certificate no client trusts.
        UntrustedCertificate,
        // 200 with "Content-Encoding: gzip", whatever the client asked for:
        // a gzip of inflatedSize() zeros, some thousand times smaller.
        CompressedZeros,
    };

    static constexpr qint64 hugeBodySize = 512LL * 1024 * 1024;
    static constexpr int trickleIntervalMs = 200;

    // certificate/key: the trusted pair; untrustedCertificate/untrustedKey:
    // the pair UntrustedCertificate presents.
    HostileHttpServer(Behaviour behaviour, const QSslCertificate &certificate, const QSslKey &key,
                      const QSslCertificate &untrustedCertificate, const QSslKey &untrustedKey,
                      QObject *parent = nullptr);

    // Listens on 127.0.0.1, and on a second, plain port that only records
    // connections, so a test can tell whether a redirect was followed.
    bool listen();
    QUrl base() const;
    quint16 plainHttpPort() const;

    // What CompressedZeros inflates to; the gzip is made once, on the first
    // answer.
    void setInflatedSize(qint64 bytes) { inflated = bytes; }
    qint64 inflatedSize() const { return inflated; }
    // Body bytes written so far, over all connections.
    qint64 bodyBytesSent() const { return sent; }
    int connectionsAccepted() const { return accepted; }
    int connectionsOpen() const { return open; }
    // Connections made to the plain port.
    int plainConnections() const { return plainAccepted; }
    // Request heads received (up to the blank line), for what a client sent.
    QList<QByteArray> requestHeads() const { return heads; }

protected:
    void incomingConnection(qintptr socketDescriptor) override;

private:
    void answer(QSslSocket *socket);
    void streamBody(QSslSocket *socket, qint64 size);
    void trickle(QSslSocket *socket, qint64 size);
    QByteArray redirectTo(const QUrl &target) const;
    const QByteArray &gzippedZeros();

    Behaviour behaviour;
    QSslCertificate certificate;
    QSslKey key;
    QSslCertificate untrustedCertificate;
    QSslKey untrustedKey;
    QTcpServer plainServer;
    qint64 inflated = 64LL * 1024 * 1024;
    QByteArray gzipped;
    qint64 sent = 0;
    int accepted = 0;
    int open = 0;
    int plainAccepted = 0;
    QList<QByteArray> heads;
};
