#include "nettests/dns/nameserverlookup.h"

#include <QRandomGenerator>

namespace {
// A lost datagram is sent again, a few times, as the system resolver would.
constexpr int retransmitInterval = 2000;
constexpr int maxSends = 3;
} // namespace

NameServerLookup::NameServerLookup(DnsMessage::RecordType type, const QString &name,
                                   const QHostAddress &nameserver, quint16 port, QObject *parent)
    : QObject(parent), type(type), name(name), server(nameserver), port(port),
      id(quint16(QRandomGenerator::global()->bounded(65536)))
{
    retransmitTimer.setInterval(retransmitInterval);
    connect(&retransmitTimer, &QTimer::timeout, this, &NameServerLookup::send);
    connect(&socket, &QUdpSocket::readyRead, this, &NameServerLookup::handleReadyRead);
    connect(&socket, &QAbstractSocket::errorOccurred, this, &NameServerLookup::handleSocketError);
}

void NameServerLookup::lookup()
{
    if (DnsMessage::query(id, name, type).isEmpty()) {
        finish(QStringLiteral("Invalid domain name"));
        return;
    }
    // Connected, so that only the server's own datagrams reach us and an
    // ICMP error about the query ends the lookup at once.
    connect(&socket, &QAbstractSocket::connected, this, [this] {
        send();
        retransmitTimer.start();
    });
    socket.connectToHost(server, port);
}

void NameServerLookup::send()
{
    if (done)
        return;
    if (sent >= maxSends) {
        retransmitTimer.stop();
        return;
    }
    ++sent;
    socket.write(DnsMessage::query(id, name, type));
}

void NameServerLookup::handleReadyRead()
{
    while (socket.hasPendingDatagrams() && !done) {
        QByteArray datagram(int(qMax<qint64>(socket.pendingDatagramSize(), 0)), '\0');
        const qint64 size = socket.readDatagram(datagram.data(), datagram.size());
        if (size < 0)
            continue;
        datagram.resize(int(size));
        const DnsMessage::Answer answer = DnsMessage::parseResponse(datagram, id, name, type);
        if (!answer.valid)
            continue; // not the answer to our query: keep waiting for it
        addresses = answer.addresses;
        services = answer.services;
        finish(answer.error);
    }
}

void NameServerLookup::handleSocketError()
{
    if (done)
        return;
    const QString text = socket.errorString();
    finish(text.isEmpty() ? QStringLiteral("Network error") : text);
}

void NameServerLookup::finish(const QString &error)
{
    done = true;
    errorText = error;
    retransmitTimer.stop();
    socket.abort();
    // Always after the caller has returned: an unroutable server fails inside
    // connectToHost(), and a caller still starting its other lookups must not
    // hear of the end of this one before they are all under way.
    QMetaObject::invokeMethod(
        this, [this] { emit this->finished(); }, Qt::QueuedConnection);
}
