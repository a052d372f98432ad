#pragma once

#include "nettests/dns/dnsmessage.h"

#include <QHostAddress>
#include <QObject>
#include <QTimer>
#include <QUdpSocket>

// One DNS lookup sent to one given name server, over UDP.
//
// Qt 5's QDnsLookup cannot do this reliably on Linux: it copies the chosen
// server into the C library's resolver state beside the servers of
// /etc/resolv.conf, and when the first of those is of the other address
// family the library keeps using it, so the lookup silently goes to the
// machine's server instead of the one asked for.
class NameServerLookup : public QObject
{
    Q_OBJECT

public:
    NameServerLookup(DnsMessage::RecordType type, const QString &name,
                     const QHostAddress &nameserver, quint16 port = 53, QObject *parent = nullptr);

    // Sends the query. The lookup finishes on the first valid answer or on a
    // network error; a server that never answers keeps it running. finished()
    // always comes through the event loop, never from inside lookup().
    void lookup();

    bool isFinished() const { return done; }
    bool hasError() const { return !errorText.isEmpty(); }
    QString errorString() const { return errorText; }
    QHostAddress nameserver() const { return server; }
    QList<QHostAddress> hostAddressRecords() const { return addresses; }
    QList<DnsMessage::ServiceRecord> serviceRecords() const { return services; }

signals:
    void finished();

private:
    void send();
    void handleReadyRead();
    void handleSocketError();
    void finish(const QString &error);

    DnsMessage::RecordType type;
    QString name;
    QHostAddress server;
    quint16 port;
    quint16 id;
    QUdpSocket socket;
    QTimer retransmitTimer;
    int sent = 0;
    bool done = false;
    QString errorText;
    QList<QHostAddress> addresses;
    QList<DnsMessage::ServiceRecord> services;
};
