#include "udpechoserver.h"

#include "common/serverlog.h"
#include "nettests/udpping/udppingdatagram.h"

#include <QTimer>

namespace {
// Bounds what one pass and the arrival record may take, whatever the peers send.
constexpr int MaxDatagramsPerPass = 64;
constexpr int MaxArrivals = 100000;
} // namespace

UdpEchoServer::UdpEchoServer(UdpEchoFaults faults, QObject *parent)
    : QObject(parent), faults(faults), socket(this)
{
    clock.start();
    connect(&socket, &QUdpSocket::readyRead, this, &UdpEchoServer::handleReadyRead);
}

bool UdpEchoServer::listen(const QHostAddress &address, quint16 port)
{
    if (!socket.bind(address, port))
        return false;
    serverLog(QStringLiteral("udp echo listening on %1:%2")
                  .arg(address.toString())
                  .arg(socket.localPort()));
    return true;
}

void UdpEchoServer::handleReadyRead()
{
    // The first read is unconditional: a notification that reads nothing
    // would be the last one Qt gives this socket.
    for (int i = 0; i < MaxDatagramsPerPass && (i == 0 || socket.hasPendingDatagrams()); ++i) {
        char buffer[UDPPingDatagram::Size + 1];
        QHostAddress sender;
        quint16 senderPort = 0;
        const qint64 length = socket.readDatagram(buffer, sizeof buffer, &sender, &senderPort);
        if (length < 0)
            return;
        const auto probe = UDPPingDatagram::decode(buffer, length);
        if (!probe)
            continue;
        if (arrivalTimes.size() < MaxArrivals)
            arrivalTimes << clock.nsecsElapsed();
        ++received;
        const bool dropped = (faults.dropEvery > 0 && received % faults.dropEvery == 0) ||
                             (faults.answerFirst >= 0 && received > faults.answerFirst);
        UDPPingDatagram reply = *probe;
        if (faults.wrongIdentifier)
            reply.identifier = quint16(reply.identifier + 1);
        answer(reply.encode(), sender, senderPort, !dropped);
    }
}

void UdpEchoServer::answer(const QByteArray &reply, const QHostAddress &address, quint16 port,
                           bool echo)
{
    // Junk goes out even for a probe left unanswered, so a test can see it
    // on its own.
    auto send = [this, reply, address, port, echo] {
        if (faults.junkSize >= 0) {
            QByteArray junk = reply.leftJustified(faults.junkSize, '\x55', true);
            socket.writeDatagram(junk, address, port);
        }
        if (!echo)
            return;
        socket.writeDatagram(reply, address, port);
        if (faults.duplicate)
            socket.writeDatagram(reply, address, port);
    };
    if (faults.delayMs > 0)
        QTimer::singleShot(faults.delayMs, Qt::PreciseTimer, this, send);
    else
        send();
}
