#include "cloudnetworkmanager.h"

#include <QDebug>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QSslConfiguration>
#include <QTimer>

namespace {

// At once, from the signal that showed the fault: a queued abort would let
// the rest of an oversized body in, or let a redirect finish as a success.
void abortReply(QNetworkReply *reply, const char *reason)
{
    qWarning().noquote() << "CloudNetworkManager - aborting" << reply->url().toString() << reason;
    reply->abort();
}

} // namespace

CloudNetworkManager::CloudNetworkManager(const QString &extraCaFile, QObject *parent)
    : QNetworkAccessManager(parent)
{
    setTransferTimeout(defaultTransferTimeoutMs);
    if (extraCaFile.isEmpty())
        return;
    // Qt 5 reads no SSL_CERT_FILE; this is the way to add a proxy's or a
    // lab's authority without replacing the system's.
    const QList<QSslCertificate> extra = QSslCertificate::fromPath(extraCaFile, QSsl::Pem);
    if (extra.isEmpty()) {
        qWarning() << "CloudNetworkManager - no certificate in the extra CA file" << extraCaFile;
        return;
    }
    // Parsed once per process: the launcher makes a manager at every launch.
    static const QList<QSslCertificate> system = QSslConfiguration::systemCaCertificates();
    trusted = system + extra;
}

QNetworkReply *CloudNetworkManager::createRequest(Operation op, const QNetworkRequest &request,
                                                  QIODevice *outgoingData)
{
    QNetworkRequest bounded(request);
    bounded.setAttribute(QNetworkRequest::RedirectPolicyAttribute,
                         QNetworkRequest::ManualRedirectPolicy);
    // Left to itself Qt asks for gzip and inflates on its own thread before
    // the body limit sees a byte: a small compressed body could then grow to
    // gigabytes. Asking for the body as it is also stops Qt inflating.
    bounded.setRawHeader(QByteArrayLiteral("Accept-Encoding"), QByteArrayLiteral("identity"));
    if (!trusted.isEmpty()) {
        QSslConfiguration configuration = bounded.sslConfiguration();
        configuration.setCaCertificates(trusted);
        bounded.setSslConfiguration(configuration);
    }
    QNetworkReply *reply = QNetworkAccessManager::createRequest(op, bounded, outgoingData);
    // One byte more than the limit is enough to tell that the body is too
    // large; beyond it Qt stops reading from the socket.
    reply->setReadBufferSize(bodyLimit + 1);
    bound(reply);
    return reply;
}

void CloudNetworkManager::bound(QNetworkReply *reply)
{
    const qint64 limit = bodyLimit;
    connect(reply, &QNetworkReply::metaDataChanged, reply, [reply, limit] {
        const int status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
        if (status >= 300 && status < 400) {
            abortReply(reply, "because redirects are not followed");
            return;
        }
        // Whatever the encoding, the probe asked for none: its bytes would not
        // be what the limit counts.
        if (reply->hasRawHeader(QByteArrayLiteral("Content-Encoding"))) {
            abortReply(reply, "because its body is encoded");
            return;
        }
        const QVariant length = reply->header(QNetworkRequest::ContentLengthHeader);
        if (length.isValid() && length.toLongLong() > limit)
            abortReply(reply, "because the announced body is too large");
    });
    // The body stays in the reply until its finished handler reads it, so
    // what is available is what the probe holds.
    connect(reply, &QNetworkReply::readyRead, reply, [reply, limit] {
        if (reply->bytesAvailable() > limit && reply->isRunning())
            abortReply(reply, "because the body is too large");
    });
    auto *deadline = new QTimer(reply);
    deadline->setSingleShot(true);
    connect(deadline, &QTimer::timeout, reply, [reply] {
        if (reply->isRunning())
            abortReply(reply, "because it took too long");
    });
    connect(reply, &QNetworkReply::finished, deadline, &QTimer::stop);
    deadline->start(deadlineMs);
}
