#pragma once

#include <QByteArray>
#include <QElapsedTimer>
#include <QObject>
#include <QTimer>

#include <functional>
#include <optional>

class QTcpSocket;

// One connection of the bandwidth server: one request, one reply, then
// paced sending and silent reading until the granted time is over.
class BandwidthSession : public QObject
{
    Q_OBJECT

public:
    struct Grant
    {
        bool refuse = false;
        quint32 seconds = 0;
        int downloadCutoff = -1; // ms, for download-only requests
        bool upload = true;      // false: the reply's upstream field is 0
    };
    // Decides on a request's rates; the server's policy.
    using Decide =
        std::function<Grant(quint32 upstreamRate, quint32 downstreamRate, quint32 duration)>;

    BandwidthSession(QTcpSocket *socket, Decide decide, QObject *parent = nullptr);

signals:
    void finished(quint64 bytesReceived, quint64 bytesSent);

private:
    void handleReadyRead();
    void handleRequest(const QByteArray &bytes);
    void sendTick();
    void close();
    void handleDisconnected();

    QTcpSocket *socket;
    Decide decide;
    QByteArray request;
    bool replied = false;
    bool closed = false;
    bool done = false;
    qint64 tickBudget = 0;
    QTimer paceTimer;
    QTimer endTimer;
    quint64 bytesReceived = 0;
    quint64 bytesSent = 0;
};
