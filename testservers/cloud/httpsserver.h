#pragma once

#include "cloud/httpmessage.h"

#include <QSslCertificate>
#include <QSslKey>
#include <QTcpServer>

#include <functional>

// A small HTTPS/1.1 server: TLS with the given certificate, keep-alive
// connections, one handler that answers every request.
class HttpsServer : public QTcpServer
{
    Q_OBJECT
public:
    using Handler = std::function<HttpResponse(const HttpRequest &request)>;

    HttpsServer(const QSslCertificate &certificate, const QSslKey &key, Handler handler,
                QObject *parent = nullptr);

    // Speak HTTP without TLS on new connections.
    void setPlainText(bool plain) { plainText = plain; }

protected:
    void incomingConnection(qintptr socketDescriptor) override;

private:
    QSslCertificate certificate;
    QSslKey key;
    Handler handler;
    bool plainText = false;
};
