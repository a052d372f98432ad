#include "platform/linux/linuxicmpecho.h"

#include "platform/icmppacket.h"
#include "platform/linux/icmpsocket.h"
#include "platform/linux/linuxicmpechosocket.h"

#include <QRandomGenerator>

#include <arpa/inet.h>
#include <cerrno>
#include <chrono>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

namespace Platform {

namespace {

using Clock = std::chrono::steady_clock;

const QByteArray echoData(1, '\0');

// Closes the echo's socket on every way out of echo().
class SocketGuard
{
public:
    explicit SocketGuard(int fd) : fd(fd) {}
    ~SocketGuard()
    {
        if (fd >= 0)
            ::close(fd);
    }
    SocketGuard(const SocketGuard &) = delete;
    SocketGuard &operator=(const SocketGuard &) = delete;
    const int fd;
};

qint64 millisecondsSince(Clock::time_point start)
{
    return std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start).count();
}

// Milliseconds left until deadline, 0 once it has passed.
int remaining(Clock::time_point deadline)
{
    const auto left =
        std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
    return left > 0 ? int(left) : 0;
}

} // namespace

std::shared_ptr<IcmpEcho> IcmpEcho::open(Mode mode)
{
    if (mode == Mode::Automatic) {
        for (Mode candidate : {Mode::Raw, Mode::Datagram}) {
            const int fd = IcmpSocket::open(candidate);
            if (fd >= 0) {
                ::close(fd);
                mode = candidate;
                break;
            }
        }
        if (mode == Mode::Automatic)
            return nullptr;
    } else {
        const int fd = IcmpSocket::open(mode);
        if (fd < 0)
            return nullptr;
        ::close(fd);
    }
    const auto identifier = uint16_t(QRandomGenerator::global()->bounded(1, 65536));
    return std::make_shared<LinuxIcmpEcho>(mode, identifier);
}

LinuxIcmpEcho::LinuxIcmpEcho(Mode mode, uint16_t identifier)
    : socketMode(mode), identifier(identifier)
{
}

LinuxIcmpEcho::~LinuxIcmpEcho() = default;

void LinuxIcmpEcho::send(const QHostAddress &destination, int ttl, uint32_t timeoutMs,
                         Completion done)
{
    // One socket for every asynchronous echo of this handle, opened in the
    // namespace of the first sender and read by that thread's event loop.
    if (!asyncSocket) {
        const auto socketIdentifier = uint16_t(QRandomGenerator::global()->bounded(1, 65536));
        asyncSocket = std::make_unique<LinuxIcmpEchoSocket>(socketMode, socketIdentifier);
    }
    asyncSocket->send(destination, ttl, timeoutMs, std::move(done));
}

bool LinuxIcmpEcho::echo(const QHostAddress &destination, int ttl, uint32_t timeoutMs, Reply *reply,
                         int *error)
{
    bool isIPv4 = false;
    const uint32_t address = destination.toIPv4Address(&isIPv4);
    if (!isIPv4 || address == 0) {
        *error = InvalidDestination;
        return false;
    }
    const SocketGuard socket(IcmpSocket::open(socketMode));
    if (socket.fd < 0 || !IcmpSocket::configure(socket.fd, socketMode, ttl)) {
        *error = errno;
        return false;
    }
    const uint16_t sequence = nextSequence.fetch_add(1, std::memory_order_relaxed);
    if (socketMode == Mode::Raw)
        return rawEcho(socket.fd, address, sequence, timeoutMs, reply, error);
    return datagramEcho(socket.fd, address, sequence, timeoutMs, reply, error);
}

bool LinuxIcmpEcho::rawEcho(int fd, uint32_t destination, uint16_t sequence, uint32_t timeoutMs,
                            Reply *reply, int *error)
{
    sockaddr_in target{};
    target.sin_family = AF_INET;
    target.sin_addr.s_addr = htonl(destination);
    const QByteArray request = IcmpPacket::echoRequest(identifier, sequence, echoData);
    const auto sent = Clock::now();
    if (::sendto(fd, request.constData(), size_t(request.size()), 0,
                 reinterpret_cast<const sockaddr *>(&target), sizeof target) < 0) {
        *error = errno;
        return false;
    }
    const auto deadline = sent + std::chrono::milliseconds(timeoutMs);
    QByteArray datagram(1500, '\0');
    for (;;) {
        pollfd readable{fd, POLLIN, 0};
        const int ready = ::poll(&readable, 1, remaining(deadline));
        if (ready < 0 && errno == EINTR)
            continue;
        if (ready < 0) {
            *error = errno;
            return false;
        }
        if (ready == 0) {
            *error = TimedOut;
            return false;
        }
        const ssize_t size = ::recv(fd, datagram.data(), size_t(datagram.size()), 0);
        if (size < 0) {
            if (errno == EINTR || errno == EAGAIN)
                continue;
            *error = errno;
            return false;
        }
        IcmpPacket::Answer answer;
        if (!IcmpPacket::matchAnswer(datagram.left(int(size)), destination, identifier, sequence,
                                     &answer))
            continue; // someone else's ICMP traffic
        reply->address = QHostAddress(answer.source);
        reply->rtt = millisecondsSince(sent);
        reply->kind = IcmpSocket::kindOf(answer.type);
        return true;
    }
}

bool LinuxIcmpEcho::datagramEcho(int fd, uint32_t destination, uint16_t sequence,
                                 uint32_t timeoutMs, Reply *reply, int *error)
{
    sockaddr_in target{};
    target.sin_family = AF_INET;
    target.sin_addr.s_addr = htonl(destination);
    // The kernel fills in the identifier (the socket's own) and the checksum.
    const QByteArray request = IcmpPacket::echoRequest(0, sequence, echoData);
    const auto sent = Clock::now();
    if (::sendto(fd, request.constData(), size_t(request.size()), 0,
                 reinterpret_cast<const sockaddr *>(&target), sizeof target) < 0) {
        *error = errno;
        return false;
    }
    const auto deadline = sent + std::chrono::milliseconds(timeoutMs);
    char buffer[1500];
    for (;;) {
        pollfd readable{fd, POLLIN, 0};
        const int ready = ::poll(&readable, 1, remaining(deadline));
        if (ready < 0 && errno == EINTR)
            continue;
        if (ready < 0) {
            *error = errno;
            return false;
        }
        if (ready == 0) {
            *error = TimedOut;
            return false;
        }

        if (readable.revents & POLLERR) {
            IcmpSocket::ErrorEntry entry;
            switch (IcmpSocket::readErrorQueue(fd, &entry)) {
            case IcmpSocket::QueuedError::LocalError:
                *error = entry.error;
                return false;
            case IcmpSocket::QueuedError::RouterAnswer:
                if (!entry.hasSequence || entry.sequence != sequence)
                    continue;
                reply->address = entry.router;
                reply->rtt = millisecondsSince(sent);
                reply->kind = entry.kind;
                return true;
            case IcmpSocket::QueuedError::None:
                continue;
            }
        }

        sockaddr_in source{};
        socklen_t sourceSize = sizeof source;
        const ssize_t size = ::recvfrom(fd, buffer, sizeof buffer, MSG_DONTWAIT,
                                        reinterpret_cast<sockaddr *>(&source), &sourceSize);
        if (size < 0) {
            if (errno == EINTR || errno == EAGAIN)
                continue;
            // Errors still pending on the socket are read from the queue.
            continue;
        }
        if (size < 8 || uint8_t(buffer[0]) != IcmpPacket::EchoReply ||
            ((uint8_t(buffer[6]) << 8) | uint8_t(buffer[7])) != sequence)
            continue;
        reply->address = QHostAddress(ntohl(source.sin_addr.s_addr));
        reply->rtt = millisecondsSince(sent);
        reply->kind = ReplyKind::EchoReply;
        return true;
    }
}

} // namespace Platform
