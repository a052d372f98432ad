#pragma once

#include <QByteArray>
#include <QList>
#include <QMap>
#include <QSslCertificate>
#include <QSslKey>
#include <QTcpServer>

class QSslSocket;

// A one-reply-per-connection HTTPS server on loopback that answers every
// request with the reply it was given and remembers what it was asked.
class TestHttpsServer : public QTcpServer
{
    Q_OBJECT
public:
    struct Request
    {
        QByteArray method;
        QByteArray target;
        QMap<QByteArray, QByteArray> headers; // names in lower case
        QByteArray body;
    };

    TestHttpsServer(const QSslCertificate &certificate, const QSslKey &key,
                    QObject *parent = nullptr);

    void setReply(int status, const QByteArray &body,
                  const QList<QPair<QByteArray, QByteArray>> &headers = {});
    QList<Request> requests;

signals:
    void requestReceived();

protected:
    void incomingConnection(qintptr descriptor) override;

private:
    void readRequest(QSslSocket *socket);

    QSslCertificate certificate;
    QSslKey key;
    int status = 200;
    QByteArray body;
    QList<QPair<QByteArray, QByteArray>> headers;
};
