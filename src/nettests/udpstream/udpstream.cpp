#include "udpstream.h"

#include "udpstreaminfo.h"

#include <QDebug>
#include <QMetaEnum>
#include <QUdpSocket>

#include <cmath>

namespace {

constexpr int MaxDatagramsPerPass = 64;

QString socketErrorName(QAbstractSocket::SocketError e)
{
    return QString::fromLatin1(QMetaEnum::fromType<QAbstractSocket::SocketError>().valueToKey(e));
}

} // namespace

UdpStream::UdpStream(QUuid testCode, QHostAddress destination, quint16 identifier, int channelCount,
                     QObject *parent)
    : QObject(parent), testCode(testCode), destination(destination), finishTimer(new QTimer(this)),
      sendTimer(new QTimer(this)), identifier(identifier), channelCount(channelCount)
{
    qRegisterMetaType<StreamPacket>();
    finishTimer->setInterval(finishTimeoutMs);
    finishTimer->setSingleShot(true);
    connect(finishTimer, &QTimer::timeout, this, &UdpStream::handleUDPStreamFinished);

    sendTimer->setInterval(1);
    sendTimer->setSingleShot(false);
    sendTimer->setTimerType(Qt::PreciseTimer);
    connect(sendTimer, &QTimer::timeout, this, &UdpStream::sendReadyPackets);
}

UdpStream::~UdpStream() = default;

bool UdpStream::start()
{
    if (channelCount < 1 || channelCount > maximumChannels) {
        qDebug() << "Maximum channels:" << maximumChannels;
        return false;
    }
    for (int i = 0; i < channelCount; ++i) {
        QSharedPointer<UdpStreamInfo> channel(new UdpStreamInfo);
        connect(channel.data(), &UdpStreamInfo::connected, this, &UdpStream::handleConnected);
        connect(channel.data(), &UdpStreamInfo::error, this, &UdpStream::handleSocketError);
        channel->socket()->connectToHost(destination, serverPort, QIODevice::ReadWrite);
        channels.append(channel);
    }
    finishTimer->start();
    return true;
}

void UdpStream::handleConnected()
{
    auto *channel = qobject_cast<UdpStreamInfo *>(sender());
    if (!channel)
        return;
    connect(channel, &UdpStreamInfo::readyRead, this, &UdpStream::handleUDPStreamPacket,
            Qt::UniqueConnection);
    sendUDPControlPacket(StreamPacket::make(StreamPacket::Control, 0), channel->socket());
    sendTimer->start();
}

void UdpStream::sendReadyPackets()
{
    bool allSent = true;
    for (const auto &channel : qAsConst(channels)) {
        if (channel->isReadyToSend())
            sendUDPStreamPacket(channel.data());
        allSent = allSent && channel->sentCount() >= UdpStreamInfo::streamLength;
    }
    // Nothing left to pace: no reason to keep waking up every millisecond
    // while the last packets and the reports come in.
    if (allSent)
        sendTimer->stop();
}

void UdpStream::sendUDPStreamPacket(UdpStreamInfo *pStream)
{
    const StreamPacket packet =
        StreamPacket::make(StreamPacket::Stream, quint16(pStream->sentCount()));
    QUdpSocket *sock = pStream->socket();
    if (sock->write(packet.toDatagram()) != StreamPacket::size)
        qDebug() << "Error: writeDatagram: " << sock->errorString();
    pStream->countSent();
}

void UdpStream::sendUDPControlPacket(StreamPacket p, QUdpSocket *pSock)
{
    // Three copies, 20 ms apart, so that one lost datagram does not lose
    // the message.
    for (int delay : {0, 20, 40}) {
        auto *timer = new QTimer(this);
        timer->setSingleShot(true);
        timer->setTimerType(Qt::PreciseTimer);
        connect(timer, &QTimer::timeout, this, [timer, p, pSock]() {
            if (pSock->write(p.toDatagram()) != StreamPacket::size)
                qDebug() << "Error: writeDatagram: " << pSock->errorString();
            timer->deleteLater();
        });
        timer->start(delay);
    }
}

void UdpStream::handleUDPStreamPacket()
{
    auto *channel = qobject_cast<UdpStreamInfo *>(sender());
    if (!channel)
        return;
    QUdpSocket *sock = channel->socket();

    // Qt stops notifying a UDP socket whose notification read nothing, so
    // every pass reads at least one datagram; it reads on while more wait,
    // since a notification per datagram falls behind 25 channels' streams
    // where each one costs a round of the platform's message loop.
    for (int reads = 0; reads < MaxDatagramsPerPass && (reads == 0 || sock->hasPendingDatagrams());
         ++reads) {
        // Room for the whole datagram, so that an oversized one is seen as
        // such instead of being cut to a packet's size and counted.
        const qint64 pending = sock->pendingDatagramSize();
        QByteArray buffer(int(qBound<qint64>(StreamPacket::size, pending, 65535)), '\0');
        const qint64 length = sock->readDatagram(buffer.data(), buffer.size());
        if (length < 0) {
            qWarning().noquote() << "Error reading data from socket: " +
                                        socketErrorName(sock->error()) + " " + sock->errorString();
            return;
        }
        buffer.truncate(int(length));
        handleDatagram(channel, buffer);
    }
}

void UdpStream::receiveDatagram(int channel, const QByteArray &datagram)
{
    if (channel >= 0 && channel < channels.size())
        handleDatagram(channels.at(channel).data(), datagram);
}

void UdpStream::handleDatagram(UdpStreamInfo *channel, const QByteArray &datagram)
{
    const std::optional<StreamPacket> packet = StreamPacket::fromDatagram(datagram);
    if (!packet) {
        qDebug() << "Error: Wrong size datagram received." << datagram.size();
        return;
    }
    if (packet->magic() != StreamPacket::magicValue)
        return;

    switch (packet->type()) {
    case StreamPacket::Control:
        // Each echo goes out three times: a server that echoes our echoes
        // back would otherwise triple the traffic with every round.
        if (channel->takeEcho())
            sendUDPControlPacket(*packet, channel->socket());
        break;
    case StreamPacket::Stream:
        // Only the probe's own stream is numbered 0 to 999; the server may
        // number its stream as it likes, and the count of what arrived is
        // held to a stream's length instead.
        channel->startStreamClock();
        channel->logPacket(packet->sequence());
        break;
    case StreamPacket::Report:
        channel->setUpstreamReport(packet->upstreamReceived(),
                                   double(packet->upstreamJitterMicros()) / 1000.0);
        break;
    default:
        qDebug() << "UNKNOWN REPORT TYPE";
        break;
    }
    if (isUDPStreamFinished())
        requestFinish();
}

void UdpStream::handleSocketError(QAbstractSocket::SocketError e)
{
    if (auto *channel = qobject_cast<UdpStreamInfo *>(sender()))
        qDebug() << channel->socket()->errorString();
    qDebug().noquote() << "Socket Error" << socketErrorName(e);
    // Not on the spot: the error can come from inside connectToHost() in
    // start(), or from inside the socket's own notification, and the engine
    // destroys the test, its channels and their sockets while handling the
    // finished signal.
    requestFinish();
}

bool UdpStream::isUDPStreamFinished()
{
    for (const auto &channel : qAsConst(channels)) {
        if (!channel->isFinished())
            return false;
    }
    return true;
}

void UdpStream::handleUDPStreamFinished()
{
    // Several ways lead here (timer, last packet, socket errors on several
    // channels); the test ends once.
    if (finished)
        return;
    finished = true;
    finishTimer->stop();
    sendTimer->stop();

    UDPStreamStats stats;
    fillStats(stats);

    QJsonObject data;
    data.insert(QStringLiteral("destination"), destination.toString());
    data.insert(QStringLiteral("channel_count"), channelCount);
    if (std::isfinite(stats.downstreamJitter))
        data.insert(QStringLiteral("downstream_jitter"), double(stats.downstreamJitter));
    data.insert(QStringLiteral("downstream_packet_loss_ratio"), double(stats.downstreamLossRatio));
    if (std::isfinite(stats.upstreamJitter))
        data.insert(QStringLiteral("upstream_jitter"), double(stats.upstreamJitter));
    data.insert(QStringLiteral("upstream_packet_loss_ratio"), double(stats.upstreamLossRatio));

    qDebug() << "Downstream:" << stats.downstreamJitter << "ms" << stats.downstreamLossRatio * 100
             << "%";
    qDebug() << "Upstream:" << stats.upstreamJitter << "ms" << stats.upstreamLossRatio * 100 << "%";

    emit udpStreamFinished(testCode, identifier, data);
}

void UdpStream::fillStats(UDPStreamStats &stats)
{
    stats = UDPStreamStats();
    float downstreamLost = 0;
    float upstreamLost = 0;
    qint64 totalReceived = 0;
    qint64 totalUpstreamReceived = 0;
    for (const auto &channel : qAsConst(channels)) {
        const int r = channel->receivedCount();
        const qint32 u = channel->upstreamReceivedCount();
        // A channel without a jitter figure turns the sum into not a number,
        // which keeps the combined key out of the result.
        stats.downstreamJitter += float(channel->downstreamJitter() * r);
        downstreamLost += float(UdpStreamInfo::streamLength - r);
        totalReceived += r;
        stats.upstreamJitter += float(channel->upstreamJitterMs() * u);
        upstreamLost += float(UdpStreamInfo::streamLength - u);
        totalUpstreamReceived += u;
    }
    const float expected = float(channelCount) * float(UdpStreamInfo::streamLength);
    if (totalReceived > 0)
        stats.downstreamJitter /= float(totalReceived);
    stats.downstreamLossRatio = downstreamLost / expected;
    if (totalUpstreamReceived > 0)
        stats.upstreamJitter /= float(totalUpstreamReceived);
    stats.upstreamLossRatio = upstreamLost / expected;
}

void UdpStream::requestFinish()
{
    QMetaObject::invokeMethod(this, &UdpStream::handleUDPStreamFinished, Qt::QueuedConnection);
}
