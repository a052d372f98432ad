#include "platform/linux/linuxicmpechosocket.h"

#include "platform/icmppacket.h"
#include "platform/linux/icmpsocket.h"

#include <QSocketNotifier>
#include <QTimer>

#include <arpa/inet.h>
#include <cerrno>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

namespace Platform {

namespace {

const QByteArray echoData(1, '\0');

// Bounds the work of one wake-up: a flood of foreign ICMP on a raw socket
// waits for the next turn of the event loop instead of starving it.
constexpr int readsPerWakeUp = 256;

} // namespace

LinuxIcmpEchoSocket::LinuxIcmpEchoSocket(IcmpEcho::Mode mode, uint16_t identifier)
    : mode(mode), identifier(identifier)
{
    fd = IcmpSocket::open(mode, true);
    if (fd < 0 || !IcmpSocket::configure(fd, mode, 64)) {
        openError = errno ? errno : EINVAL;
        if (fd >= 0)
            ::close(fd);
        fd = -1;
        return;
    }
    notifier = new QSocketNotifier(fd, QSocketNotifier::Read, this);
    connect(notifier, &QSocketNotifier::activated, this, [this] { readAnswers(); });
}

LinuxIcmpEchoSocket::~LinuxIcmpEchoSocket()
{
    delete notifier;
    if (fd >= 0)
        ::close(fd);
}

void LinuxIcmpEchoSocket::failLater(IcmpEcho::Completion done, int error)
{
    QTimer::singleShot(0, this, [done = std::move(done), error] { done(false, {}, error); });
}

void LinuxIcmpEchoSocket::send(const QHostAddress &destination, int ttl, uint32_t timeoutMs,
                               IcmpEcho::Completion done)
{
    bool isIPv4 = false;
    const uint32_t address = destination.toIPv4Address(&isIPv4);
    if (!isIPv4 || address == 0) {
        failLater(std::move(done), IcmpEcho::InvalidDestination);
        return;
    }
    if (fd < 0) {
        failLater(std::move(done), openError);
        return;
    }
    // A sequence number still waiting for its answer is never handed out
    // twice; 65535 outstanding echoes would be far beyond any test.
    uint16_t sequence = nextSequence++;
    for (int tries = 0; pending.contains(sequence) && tries < 65536; ++tries)
        sequence = nextSequence++;
    if (pending.contains(sequence)) {
        failLater(std::move(done), EAGAIN);
        return;
    }
    if (!IcmpSocket::setTimeToLive(fd, ttl)) {
        failLater(std::move(done), errno);
        return;
    }
    sockaddr_in target{};
    target.sin_family = AF_INET;
    target.sin_addr.s_addr = htonl(address);
    // On a ping socket the kernel fills in its own identifier and the checksum.
    const QByteArray request = IcmpPacket::echoRequest(
        mode == IcmpEcho::Mode::Raw ? identifier : uint16_t(0), sequence, echoData);
    Pending echo;
    echo.destination = address;
    echo.serial = nextSerial++;
    echo.done = std::move(done);
    echo.sent.start();
    if (!sendRequest(request, target)) {
        failLater(std::move(echo.done), errno);
        return;
    }
    const quint64 serial = echo.serial;
    pending.insert(sequence, std::move(echo));
    QTimer::singleShot(int(qMin<uint32_t>(timeoutMs, INT32_MAX)), Qt::PreciseTimer, this,
                       [this, sequence, serial] { fail(sequence, serial, IcmpEcho::TimedOut); });
}

bool LinuxIcmpEchoSocket::sendRequest(const QByteArray &request, const sockaddr_in &target)
{
    // A router's error about an earlier echo of this socket also sets the
    // socket's pending error, which the kernel hands to the next send
    // instead of sending: read it away first, and once more if one arrived
    // in between. A failure that is the send's own comes back every time.
    for (int attempt = 0; attempt < 3; ++attempt) {
        int stale = 0;
        socklen_t size = sizeof stale;
        ::getsockopt(fd, SOL_SOCKET, SO_ERROR, &stale, &size);
        if (::sendto(fd, request.constData(), size_t(request.size()), 0,
                     reinterpret_cast<const sockaddr *>(&target), sizeof target) >= 0)
            return true;
        if (errno == EAGAIN || errno == EWOULDBLOCK || errno == ENOBUFS)
            return false;
    }
    return false;
}

void LinuxIcmpEchoSocket::fail(uint16_t sequence, quint64 serial, int error)
{
    const auto entry = pending.find(sequence);
    if (entry == pending.end() || entry->serial != serial)
        return; // answered already
    const IcmpEcho::Completion done = std::move(entry->done);
    pending.erase(entry);
    done(false, {}, error);
}

void LinuxIcmpEchoSocket::answer(uint16_t sequence, const QHostAddress &from,
                                 IcmpEcho::ReplyKind kind)
{
    const auto entry = pending.find(sequence);
    if (entry == pending.end())
        return; // timed out already, or someone else's
    IcmpEcho::Reply reply;
    reply.address = from;
    reply.rtt = entry->sent.elapsed();
    reply.kind = kind;
    const IcmpEcho::Completion done = std::move(entry->done);
    pending.erase(entry);
    done(true, reply, IcmpEcho::NoError);
}

void LinuxIcmpEchoSocket::readAnswers()
{
    if (mode == IcmpEcho::Mode::Raw) {
        readRaw();
        return;
    }
    for (int reads = 0; reads < readsPerWakeUp; ++reads) {
        IcmpSocket::ErrorEntry entry;
        const IcmpSocket::QueuedError queued = IcmpSocket::readErrorQueue(fd, &entry);
        if (queued == IcmpSocket::QueuedError::RouterAnswer && entry.hasSequence) {
            answer(entry.sequence, entry.router, entry.kind);
            continue;
        }
        if (queued == IcmpSocket::QueuedError::LocalError) {
            if (entry.hasSequence && pending.contains(entry.sequence))
                fail(entry.sequence, pending.value(entry.sequence).serial, entry.error);
            continue;
        }
        if (queued == IcmpSocket::QueuedError::RouterAnswer)
            continue;
        if (!readDatagram())
            return;
    }
}

// One datagram from a ping socket; false when there is nothing left to read.
bool LinuxIcmpEchoSocket::readDatagram()
{
    char buffer[1500];
    sockaddr_in source{};
    socklen_t sourceSize = sizeof source;
    const ssize_t size = ::recvfrom(fd, buffer, sizeof buffer, MSG_DONTWAIT,
                                    reinterpret_cast<sockaddr *>(&source), &sourceSize);
    if (size < 0)
        // EAGAIN: drained. Anything else is the pending error of a queued
        // entry, reported once and read from the queue on the next round.
        return errno != EAGAIN && errno != EWOULDBLOCK;
    if (size < 8 || uint8_t(buffer[0]) != IcmpPacket::EchoReply)
        return true;
    const auto sequence = uint16_t((uint8_t(buffer[6]) << 8) | uint8_t(buffer[7]));
    answer(sequence, QHostAddress(ntohl(source.sin_addr.s_addr)), IcmpEcho::ReplyKind::EchoReply);
    return true;
}

void LinuxIcmpEchoSocket::readRaw()
{
    QByteArray datagram(1500, '\0');
    for (int reads = 0; reads < readsPerWakeUp; ++reads) {
        const ssize_t size = ::recv(fd, datagram.data(), size_t(datagram.size()), MSG_DONTWAIT);
        if (size < 0) {
            if (errno == EINTR)
                continue;
            return;
        }
        // A raw socket sees all ICMP of the namespace: find the echo this
        // message answers, if any.
        const QByteArray received = datagram.left(int(size));
        for (auto entry = pending.cbegin(); entry != pending.cend(); ++entry) {
            IcmpPacket::Answer found;
            if (IcmpPacket::matchAnswer(received, entry->destination, identifier, entry.key(),
                                        &found)) {
                answer(entry.key(), QHostAddress(found.source), IcmpSocket::kindOf(found.type));
                break;
            }
        }
    }
}

} // namespace Platform
