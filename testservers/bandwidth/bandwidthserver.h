#pragma once

#include <QHostAddress>
#include <QObject>
#include <QTcpServer>
#include <QVector>

// The provider's bandwidth server (TCP 5970): takes a 16-byte request, grants
// a duration, sends at the requested downstream rate, reads and drops what the
// probe uploads, and closes the connection when the duration is over. It can
// refuse every request, and cut downloads short, to show how the probe copes.
class BandwidthServer : public QObject
{
    Q_OBJECT

public:
    static constexpr quint16 DefaultPort = 5970;

    explicit BandwidthServer(QObject *parent = nullptr);

    bool listen(const QHostAddress &address, quint16 port = DefaultPort);
    QHostAddress serverAddress() const { return server.serverAddress(); }
    quint16 serverPort() const { return server.serverPort(); }

    // Seconds granted to successive accepted requests; the last value repeats.
    void setGrantedSeconds(const QVector<quint32> &seconds);
    void setRefusing(bool refusing) { this->refusing = refusing; }
    // Accepts uploads with an upstream field of 0, so the probe sends nothing.
    void setUploadsGranted(bool granted) { uploadsGranted = granted; }
    // Closes download-only connections this many ms after accepting; -1 never.
    void setDownloadCutoff(int milliseconds) { downloadCutoff = milliseconds; }

signals:
    void requestReceived(quint32 upstreamRate, quint32 downstreamRate, quint32 duration);
    // A connection ended, with what the probe uploaded and what was sent to it.
    void sessionFinished(quint64 bytesReceived, quint64 bytesSent);

private:
    void handleNewConnection();

    QTcpServer server;
    QVector<quint32> grants{30};
    int accepted = 0;
    bool refusing = false;
    bool uploadsGranted = true;
    int downloadCutoff = -1;
};
