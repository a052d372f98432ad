#pragma once

#include <QList>
#include <QNetworkAccessManager>
#include <QSslCertificate>

// The engine's one network manager for the provider's cloud. It trusts the
// system's certificate authorities plus those of an optional extra file, for
// customers behind a TLS-inspecting proxy and for test clouds; TLS errors are
// never ignored.
//
// Every reply is also kept within bounds, because a broken or hostile cloud
// must not be able to grow the probe's memory or pile up requests that never
// end: a body larger than maximumBodySize() is aborted as soon as its length
// is announced or reached, a reply that stays silent for transferTimeout()
// or is not finished within replyDeadline() is aborted, a body in any
// content encoding is refused (the probe asks for none, so that no inflating
// happens behind the limit's back), and redirects are
// never followed (a 3xx answer is aborted and so fails like any other error),
// so neither a request nor its credentials can be sent elsewhere, least of
// all over plain HTTP.
class CloudNetworkManager : public QNetworkAccessManager
{
    Q_OBJECT
public:
    // The cloud's replies are small JSON documents; the largest, a poll with
    // many command requests, stays far below this.
    static constexpr qint64 defaultMaximumBodySize = 4 * 1024 * 1024;
    // Without a byte for this long the peer is taken to be gone.
    static constexpr int defaultTransferTimeoutMs = 30000;
    // The control channel polls every 30 s whatever is still in flight, so a
    // trickling reply must not outlive a couple of polls.
    static constexpr int defaultReplyDeadlineMs = 60000;

    explicit CloudNetworkManager(const QString &extraCaFile, QObject *parent = nullptr);

    QList<QSslCertificate> trustedCertificates() const { return trusted; }

    qint64 maximumBodySize() const { return bodyLimit; }
    void setMaximumBodySize(qint64 bytes) { bodyLimit = bytes; }
    int replyDeadline() const { return deadlineMs; }
    void setReplyDeadline(int milliseconds) { deadlineMs = milliseconds; }

protected:
    QNetworkReply *createRequest(Operation op, const QNetworkRequest &request,
                                 QIODevice *outgoingData) override;

private:
    void bound(QNetworkReply *reply);

    QList<QSslCertificate> trusted;
    qint64 bodyLimit = defaultMaximumBodySize;
    int deadlineMs = defaultReplyDeadlineMs;
};
