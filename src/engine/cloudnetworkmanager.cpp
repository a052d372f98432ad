#include "cloudnetworkmanager.h"

#include <QDebug>
#include <QNetworkRequest>
#include <QSslConfiguration>

CloudNetworkManager::CloudNetworkManager(const QString &extraCaFile, QObject *parent)
    : QNetworkAccessManager(parent)
{
    if (extraCaFile.isEmpty())
        return;
    // Qt 5 reads no SSL_CERT_FILE; this is the way to add a proxy's or a
    // lab's authority without replacing the system's.
    const QList<QSslCertificate> extra = QSslCertificate::fromPath(extraCaFile, QSsl::Pem);
    if (extra.isEmpty()) {
        qWarning() << "CloudNetworkManager - no certificate in the extra CA file" << extraCaFile;
        return;
    }
    trusted = QSslConfiguration::systemCaCertificates() + extra;
}

QNetworkReply *CloudNetworkManager::createRequest(Operation op, const QNetworkRequest &request,
                                                  QIODevice *outgoingData)
{
    if (trusted.isEmpty())
        return QNetworkAccessManager::createRequest(op, request, outgoingData);
    QNetworkRequest withCertificates(request);
    QSslConfiguration configuration = withCertificates.sslConfiguration();
    configuration.setCaCertificates(trusted);
    withCertificates.setSslConfiguration(configuration);
    return QNetworkAccessManager::createRequest(op, withCertificates, outgoingData);
}
