#include "bandwidthsession.h"

#include "common/serverlog.h"
#include "nettests/bandwidth/bandwidthreply.h"
#include "nettests/bandwidth/bandwidthrequest.h"

#include <QHostAddress>
#include <QTcpSocket>

#include <algorithm>

namespace {

constexpr int TickInterval = 20;            // ms
constexpr quint32 HighestRate = 1000000000; // bits per second a request may ask
const QByteArray &payload()
{
    static const QByteArray bytes(256 * 1024, char(0x5A));
    return bytes;
}

} // namespace

BandwidthSession::BandwidthSession(QTcpSocket *socket, Decide decide, QObject *parent)
    : QObject(parent), socket(socket), decide(std::move(decide))
{
    socket->setParent(this);
    paceTimer.setInterval(TickInterval);
    paceTimer.setTimerType(Qt::PreciseTimer);
    connect(&paceTimer, &QTimer::timeout, this, &BandwidthSession::sendTick);
    endTimer.setSingleShot(true);
    endTimer.setTimerType(Qt::PreciseTimer);
    connect(&endTimer, &QTimer::timeout, this, &BandwidthSession::close);
    connect(socket, &QTcpSocket::readyRead, this, &BandwidthSession::handleReadyRead);
    connect(socket, &QTcpSocket::disconnected, this, &BandwidthSession::handleDisconnected);
}

void BandwidthSession::handleReadyRead()
{
    if (replied) {
        // Upstream data is counted and dropped.
        const qint64 available = socket->bytesAvailable();
        bytesReceived += quint64(socket->skip(available));
        return;
    }
    request += socket->read(BandwidthRequest::Size - request.size());
    if (request.size() < BandwidthRequest::Size)
        return;
    handleRequest(request);
    if (replied && socket->bytesAvailable() > 0)
        handleReadyRead();
}

void BandwidthSession::handleRequest(const QByteArray &bytes)
{
    const std::optional<BandwidthRequest> decoded =
        BandwidthRequest::decode(bytes.constData(), bytes.size());
    if (!decoded) {
        serverLog(QStringLiteral("bandwidth: not a request from %1, closing")
                      .arg(socket->peerAddress().toString()));
        close();
        return;
    }
    const Grant grant = decide(decoded->upstreamRate, decoded->downstreamRate, decoded->duration);
    BandwidthReply reply;
    replied = true;
    if (grant.refuse) {
        reply.magic = BandwidthReply::RefuseMagic;
        socket->write(reply.encode());
        serverLog(QStringLiteral("bandwidth: refused %1").arg(socket->peerAddress().toString()));
        close();
        return;
    }
    reply.upstream = grant.upload ? decoded->upstreamRate : 0;
    reply.downstream = decoded->downstreamRate;
    reply.duration = grant.seconds;
    socket->write(reply.encode());
    serverLog(QStringLiteral("bandwidth: %1 up %2 down %3 bit/s for %4 s")
                  .arg(socket->peerAddress().toString())
                  .arg(decoded->upstreamRate)
                  .arg(decoded->downstreamRate)
                  .arg(grant.seconds));

    const quint32 downstream = std::min(decoded->downstreamRate, HighestRate);
    if (downstream > 0) {
        tickBudget = qint64(downstream / 8) * TickInterval / 1000;
        paceTimer.start();
        if (decoded->upstreamRate == 0 && grant.downloadCutoff >= 0)
            QTimer::singleShot(grant.downloadCutoff, this, &BandwidthSession::close);
    }
    endTimer.start(int(std::min<quint32>(grant.seconds, 3600)) * 1000);
}

void BandwidthSession::sendTick()
{
    // What the link could not take yet stays queued; never queue more than a
    // tick's worth on top, or a slow link would buffer without bound.
    const qint64 room = tickBudget - socket->bytesToWrite();
    qint64 left = std::min(room, tickBudget);
    while (left > 0) {
        const qint64 size = std::min<qint64>(left, payload().size());
        socket->write(payload().constData(), size);
        bytesSent += quint64(size);
        left -= size;
    }
}

void BandwidthSession::close()
{
    if (closed)
        return;
    closed = true;
    paceTimer.stop();
    endTimer.stop();
    // What is queued (a refusal, the last data) still goes out before the FIN.
    socket->disconnectFromHost();
    if (socket->state() == QAbstractSocket::UnconnectedState)
        handleDisconnected();
}

void BandwidthSession::handleDisconnected()
{
    if (done)
        return;
    done = true;
    closed = true;
    paceTimer.stop();
    endTimer.stop();
    emit finished(bytesReceived, bytesSent);
    deleteLater();
}
