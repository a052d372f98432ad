#include "udpping.h"

#include "nettests/udpping/udppingdatagram.h"

#include <QDebug>
#include <QMetaEnum>

namespace {
// A flood must not hold the event loop: the socket notifies again for what
// is left.
constexpr int MaxDatagramsPerPass = 64;
} // namespace

UDPPing::UDPPing(QUuid testCode, QHostAddress destination, quint16 port, int count, int interval,
                 quint16 identifier, int timeout, QObject *parent)
    : QObject(parent), testCode(testCode), destination(destination), port(port),
      sendTimer(new QTimer(this)), finalTimer(new QTimer(this)), probeCount(count),
      sendInterval(interval), identifier(identifier)
{
    // Probes leave at the pace of a voice stream's packets.
    sendTimer->setInterval(sendInterval);
    sendTimer->setSingleShot(false);
    sendTimer->setTimerType(Qt::PreciseTimer);
    finalTimer->setInterval(timeout);
    finalTimer->setSingleShot(true);

    connect(sendTimer, &QTimer::timeout, this, &UDPPing::sendProbe);
    connect(finalTimer, &QTimer::timeout, this, &UDPPing::handleUDPPingFinished);
    connect(&socket, &QUdpSocket::connected, this, &UDPPing::handleConnected);
    connect(&socket, &QUdpSocket::readyRead, this, &UDPPing::handleNewData);
    connect(&socket, &QUdpSocket::errorOccurred, this, &UDPPing::handleSocketError);
}

bool UDPPing::start()
{
    socket.connectToHost(destination, port, QIODevice::ReadWrite);
    return true;
}

void UDPPing::handleConnected()
{
    probes.clear();
    sendTimer->start();
}

void UDPPing::sendProbe()
{
    auto probe = QSharedPointer<UDPPingProbe>::create(probes.size());
    const QByteArray datagram = UDPPingDatagram{identifier, quint32(probes.size())}.encode();
    if (socket.write(datagram) != datagram.size())
        qDebug() << "Error: sending udp probe [" << identifier << ", " << probe->sequence() << "]"
                 << socket.errorString();
    probe->markSent();
    probes.append(probe);
    if (probes.size() >= probeCount) {
        sendTimer->stop();
        finalTimer->start();
    }
}

void UDPPing::handleNewData()
{
    // Qt stops notifying a UDP socket whose notification read nothing, so
    // every pass reads at least one datagram before it may stop; further
    // reads only while one is waiting, since an empty read counts as an
    // error. The buffer
    // is larger than a reply so that longer datagrams show as wrong size.
    char buffer[12];
    for (int reads = 0; reads < MaxDatagramsPerPass && (reads == 0 || socket.hasPendingDatagrams());
         ++reads) {
        const qint64 length = socket.readDatagram(buffer, sizeof buffer);
        if (length <= 0)
            return;
        const auto reply = UDPPingDatagram::decode(buffer, length);
        if (!reply) {
            qDebug() << "Error: Wrong size datagram received.";
            return;
        }
        if (reply->identifier != identifier) {
            qDebug() << "Received wrong identifier";
            continue;
        }
        bool matched = false;
        for (const auto &probe : qAsConst(probes)) {
            if (probe->sequence() == reply->sequence) {
                probe->markReceived();
                matched = true;
            }
        }
        if (matched && isUDPPingFinished()) {
            QMetaObject::invokeMethod(this, &UDPPing::handleUDPPingFinished, Qt::QueuedConnection);
            return;
        }
    }
}

bool UDPPing::isUDPPingFinished()
{
    if (probes.size() < probeCount)
        return false;
    for (const auto &probe : qAsConst(probes)) {
        if (probe->roundTrip() == -1)
            return false;
    }
    return true;
}

void UDPPing::handleSocketError(QAbstractSocket::SocketError error)
{
    // Reading a socket that has nothing left reports "would block" as an
    // error; only the notification that had a datagram behind it ends here.
    if (error == QAbstractSocket::TemporaryError)
        return;
    qDebug() << "Socket Error "
             << QMetaEnum::fromType<QAbstractSocket::SocketError>().valueToKey(error);
    // The error arrives from inside the socket's own read or write, and the
    // engine destroys the test in the slot of the finished signal: finish
    // once the socket is out of its call.
    QMetaObject::invokeMethod(this, &UDPPing::handleUDPPingFinished, Qt::QueuedConnection);
}

void UDPPing::handleUDPPingFinished()
{
    if (finished)
        return;
    finished = true;
    if (socket.isValid())
        socket.close();
    // An error can end the test while probes are still going out.
    sendTimer->stop();
    finalTimer->stop();

    UDPPingStats stats;
    fillStats(stats);
    const QJsonObject data = stats.toJson(destination, port, probes.size());
    // One walk over the probes serves both the data and the text, so each
    // lost probe is logged once.
    qDebug().noquote() << stats.text(destination, port, probes.size());
    emit udpPingFinished(testCode, identifier, data);
}

void UDPPing::fillStats(UDPPingStats &stats)
{
    for (const auto &probe : qAsConst(probes)) {
        if (probe->roundTrip() < 0)
            qDebug() << " Lost packet, sequence: " << probe->sequence()
                     << " for: " << destination.toString();
        stats.add(probe->roundTrip());
    }
    stats.complete(probes.size());
}
