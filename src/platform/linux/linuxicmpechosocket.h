#pragma once

#include "platform/icmpecho.h"

#include <QElapsedTimer>
#include <QHash>
#include <QObject>

#include <cstdint>

class QSocketNotifier;
struct sockaddr_in;

namespace Platform {

// Asynchronous echoes over one ICMP socket, read by the event loop of the
// thread that made it: however many echoes are outstanding, no thread waits
// for them. Each echo has its own sequence number; a raw socket also carries
// this socket's identifier, and the answer is the one that names both.
class LinuxIcmpEchoSocket : public QObject
{
public:
    LinuxIcmpEchoSocket(IcmpEcho::Mode mode, uint16_t identifier);
    ~LinuxIcmpEchoSocket() override;

    void send(const QHostAddress &destination, int ttl, uint32_t timeoutMs,
              IcmpEcho::Completion done);

    int outstanding() const { return pending.size(); }

private:
    struct Pending
    {
        uint32_t destination = 0;
        QElapsedTimer sent;
        quint64 serial = 0;
        IcmpEcho::Completion done;
    };

    bool sendRequest(const QByteArray &request, const sockaddr_in &target);
    void readAnswers();
    void readRaw();
    bool readDatagram();
    void answer(uint16_t sequence, const QHostAddress &from, IcmpEcho::ReplyKind kind);
    void fail(uint16_t sequence, quint64 serial, int error);
    void failLater(IcmpEcho::Completion done, int error);

    const IcmpEcho::Mode mode;
    const uint16_t identifier;
    int fd = -1;
    int openError = 0;
    QSocketNotifier *notifier = nullptr;
    QHash<uint16_t, Pending> pending;
    uint16_t nextSequence = 1;
    quint64 nextSerial = 1;
};

} // namespace Platform
