#pragma once

#include "natbinding/natbindingfaults.h"
#include "nettests/natbinding/natbindingmessage.h"

#include <QHostAddress>
#include <QList>
#include <QObject>
#include <QPair>
#include <QSet>
#include <QUdpSocket>

// The provider's NAT binding server: each valid 44-byte request is answered,
// unchanged, after the seconds of silence it asks for, from the same socket
// to the address and port it came from. An answer that still arrives shows
// that the requester's NAT kept the mapping open that long.
class NatBindingServer : public QObject
{
    Q_OBJECT

public:
    static constexpr quint16 DefaultPort = 9989;

    explicit NatBindingServer(NatBindingFaults faults = {}, QObject *parent = nullptr);

    bool listen(const QHostAddress &address, quint16 port = DefaultPort);
    quint16 port() const { return socket.localPort(); }

    // The valid requests seen so far, in order of arrival.
    QList<NatBindingMessage> requests() const { return received; }
    int pendingAnswers() const { return pending; }

private:
    void handleReadyRead();
    bool shouldAnswer(const NatBindingMessage &request, const QHostAddress &address, quint16 port);
    void answer(NatBindingMessage request, const QHostAddress &address, quint16 port);

    NatBindingFaults faults;
    QUdpSocket socket; // a child, so it moves along when the server runs on a thread of its own
    QList<NatBindingMessage> received;
    QSet<QPair<QString, quint16>> answeredSockets;
    int requestCount = 0;
    int pending = 0;
};
