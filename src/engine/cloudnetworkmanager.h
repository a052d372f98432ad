#pragma once

#include <QList>
#include <QNetworkAccessManager>
#include <QSslCertificate>

// The engine's one network manager for the provider's cloud. It trusts the
// system's certificate authorities plus those of an optional extra file, for
// customers behind a TLS-inspecting proxy and for test clouds; TLS errors are
// never ignored.
class CloudNetworkManager : public QNetworkAccessManager
{
    Q_OBJECT
public:
    explicit CloudNetworkManager(const QString &extraCaFile, QObject *parent = nullptr);

    QList<QSslCertificate> trustedCertificates() const { return trusted; }

protected:
    QNetworkReply *createRequest(Operation op, const QNetworkRequest &request,
                                 QIODevice *outgoingData) override;

private:
    QList<QSslCertificate> trusted;
};
