#pragma once

#include <QHash>
#include <QHostAddress>
#include <QObject>

class QUdpSocket;
class StreamSession;

// The stream server of the UDP stream test. Each client socket is a
// session of its own, begun by the client's start packet (type 1).
class StreamServer : public QObject
{
    Q_OBJECT
public:
    explicit StreamServer(QObject *parent = nullptr);

    bool listen(const QHostAddress &address, quint16 port = 10011);
    quint16 port() const;
    // Each session also sends one control packet (type 1) that the client
    // has to echo three times unchanged.
    void setControlProbe(bool enabled) { controlProbe = enabled; }

signals:
    void sessionStarted();
    void reportSent(qint32 received, quint32 jitterMicros);
    void controlEchoed(bool unchanged);

private:
    void handleDatagrams();

    QUdpSocket *socket;
    QHash<QString, StreamSession *> sessions;
    bool controlProbe = false;
};
