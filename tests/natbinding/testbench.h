#pragma once

#include "common/spareloopback.h"
#include "natbinding/natbindingserver.h"
#include "nettests/natbinding/natbindingmessage.h"

#include <QHostAddress>
#include <QMap>
#include <QMutex>
#include <QNetworkDatagram>
#include <QRandomGenerator>
#include <QStringList>
#include <QUdpSocket>
#include <QtGlobal>

#include <map>
#include <memory>
#include <vector>

// Helpers for the NAT binding suites, which run many tests at once.

// The NAT binding server's port is fixed, so each server gets a loopback
// address of its own (all of 127/8 is local on Linux) and suites running in
// parallel never meet; unless one address is configured for the suites.
inline QHostAddress freshLoopbackAddress()
{
    const QHostAddress configured = configuredTestLoopback();
    if (!configured.isNull())
        return configured;
    return QHostAddress(
        quint32(0x7f000000u | QRandomGenerator::global()->bounded(0x10000u, 0xfffffeu)));
}

// Collects every log message while it lives, so a suite can look for the
// lines of one test among those of several running side by side.
class LogCapture
{
public:
    LogCapture()
    {
        previous = qInstallMessageHandler(&LogCapture::handle);
        instance() = this;
    }
    ~LogCapture()
    {
        qInstallMessageHandler(previous);
        instance() = nullptr;
    }
    LogCapture(const LogCapture &) = delete;
    LogCapture &operator=(const LogCapture &) = delete;

    QStringList lines() const { return captured; }
    bool contains(const QString &part) const
    {
        for (const QString &line : captured) {
            if (line.contains(part))
                return true;
        }
        return false;
    }

private:
    static LogCapture *&instance()
    {
        static LogCapture *current = nullptr;
        return current;
    }
    static void handle(QtMsgType type, const QMessageLogContext &context, const QString &message)
    {
        if (LogCapture *capture = instance())
            capture->captured << message;
        if (type != QtDebugMsg)
            instance()->previous(type, context, message);
    }

    QtMessageHandler previous = nullptr;
    QStringList captured;
};

// Where all scenarios share one loopback address (configuredTestLoopback()),
// their servers listen on ports of their own, and this socket on the fixed
// port hands each request to the server of its run's identifier. Each of
// the probe's sockets gets a socket of its own towards the server, so the
// server still tells them apart, and what the server sends back goes out
// from the fixed port to that probe socket, as the server sent it.
class IdentifierSwitch
{
public:
    bool listen(const QHostAddress &address, quint16 port)
    {
        QObject::connect(&front, &QUdpSocket::readyRead, [this] { handleRequests(); });
        return front.bind(address, port);
    }
    void route(quint16 identifier, quint16 serverPort) { servers.insert(identifier, serverPort); }

private:
    void handleRequests()
    {
        while (front.hasPendingDatagrams()) {
            const QNetworkDatagram datagram = front.receiveDatagram();
            const QByteArray data = datagram.data();
            const auto request = NatBindingMessage::decode(data.constData(), data.size());
            if (!request || !servers.contains(request->identifier))
                continue;
            const QPair<QString, quint16> requester{datagram.senderAddress().toString(),
                                                    quint16(datagram.senderPort())};
            std::unique_ptr<QUdpSocket> &back = backs[requester];
            if (!back) {
                back = std::make_unique<QUdpSocket>();
                if (!back->bind(front.localAddress(), 0))
                    continue;
                QUdpSocket *socket = back.get();
                const QHostAddress address = datagram.senderAddress();
                const quint16 port = quint16(datagram.senderPort());
                QObject::connect(socket, &QUdpSocket::readyRead, [this, socket, address, port] {
                    while (socket->hasPendingDatagrams())
                        front.writeDatagram(socket->receiveDatagram().data(), address, port);
                });
            }
            back->writeDatagram(data, front.localAddress(), servers.value(request->identifier));
        }
    }

    QUdpSocket front;
    QMap<quint16, quint16> servers; // identifier, server port
    std::map<QPair<QString, quint16>, std::unique_ptr<QUdpSocket>> backs;
};

// The switch in front of the servers where the suite has one loopback
// address; none where every run has an address of its own.
inline std::unique_ptr<IdentifierSwitch> switchForSharedAddress(quint16 fixedPort)
{
    const QHostAddress shared = configuredTestLoopback();
    if (shared.isNull())
        return nullptr;
    auto sharedPort = std::make_unique<IdentifierSwitch>();
    if (!sharedPort->listen(shared, fixedPort))
        return nullptr;
    return sharedPort;
}

// A run's server: on the fixed port of the run's own address, or behind the
// switch on a port of its own.
inline bool listenForRun(NatBindingServer &server, const QHostAddress &address, quint16 identifier,
                         IdentifierSwitch *sharedPort)
{
    if (!sharedPort)
        return server.listen(address);
    if (!server.listen(address, 0))
        return false;
    sharedPort->route(identifier, server.port());
    return true;
}

// The scenarios a suite can run here: with one address shared, the switch
// answers on the fixed port, so a run without a server has no refused port
// to meet and is left out.
template <typename Scenario, size_t Count>
std::vector<const Scenario *> scenariosToRun(const Scenario (&scenarios)[Count])
{
    const bool shared = !configuredTestLoopback().isNull();
    std::vector<const Scenario *> chosen;
    for (const Scenario &scenario : scenarios) {
        if (scenario.faults || !shared)
            chosen.push_back(&scenario);
    }
    return chosen;
}
