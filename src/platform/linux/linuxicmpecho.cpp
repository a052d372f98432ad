#include "platform/linux/linuxicmpecho.h"

#include "platform/icmppacket.h"

#include <QRandomGenerator>

#include <arpa/inet.h>
#include <cerrno>
#include <chrono>
#include <linux/errqueue.h>
#include <linux/icmp.h>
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

int openSocket(IcmpEcho::Mode mode)
{
    const int type = mode == IcmpEcho::Mode::Raw ? SOCK_RAW : SOCK_DGRAM;
    return ::socket(AF_INET, type | SOCK_CLOEXEC, IPPROTO_ICMP);
}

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

IcmpEcho::ReplyKind kindOf(uint8_t type)
{
    switch (type) {
    case IcmpPacket::EchoReply:
        return IcmpEcho::ReplyKind::EchoReply;
    case IcmpPacket::TimeExceeded:
        return IcmpEcho::ReplyKind::TimeExceeded;
    case IcmpPacket::DestinationUnreachable:
        return IcmpEcho::ReplyKind::Unreachable;
    default:
        return IcmpEcho::ReplyKind::OtherError;
    }
}

bool setOptions(int fd, IcmpEcho::Mode mode, int ttl)
{
    const int timeToLive = ttl & 0xff;
    const int dontFragment = IP_PMTUDISC_DO;
    if (::setsockopt(fd, IPPROTO_IP, IP_TTL, &timeToLive, sizeof timeToLive) != 0 ||
        ::setsockopt(fd, IPPROTO_IP, IP_MTU_DISCOVER, &dontFragment, sizeof dontFragment) != 0)
        return false;
    if (mode == IcmpEcho::Mode::Raw) {
        // Spare the socket everything but the answers an echo can get.
        icmp_filter filter;
        filter.data =
            ~((1U << ICMP_ECHOREPLY) | (1U << ICMP_DEST_UNREACH) | (1U << ICMP_SOURCE_QUENCH) |
              (1U << ICMP_TIME_EXCEEDED) | (1U << ICMP_PARAMETERPROB));
        return ::setsockopt(fd, SOL_RAW, ICMP_FILTER, &filter, sizeof filter) == 0;
    }
    // A ping socket reports router errors only through its error queue.
    const int on = 1;
    return ::setsockopt(fd, IPPROTO_IP, IP_RECVERR, &on, sizeof on) == 0;
}

} // namespace

std::shared_ptr<IcmpEcho> IcmpEcho::open(Mode mode)
{
    if (mode == Mode::Automatic) {
        for (Mode candidate : {Mode::Raw, Mode::Datagram}) {
            const int fd = openSocket(candidate);
            if (fd >= 0) {
                ::close(fd);
                mode = candidate;
                break;
            }
        }
        if (mode == Mode::Automatic)
            return nullptr;
    } else {
        const int fd = openSocket(mode);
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

bool LinuxIcmpEcho::echo(const QHostAddress &destination, int ttl, uint32_t timeoutMs, Reply *reply,
                         int *error)
{
    bool isIPv4 = false;
    const uint32_t address = destination.toIPv4Address(&isIPv4);
    if (!isIPv4 || address == 0) {
        *error = InvalidDestination;
        return false;
    }
    const SocketGuard socket(openSocket(socketMode));
    if (socket.fd < 0 || !setOptions(socket.fd, socketMode, ttl)) {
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
        reply->kind = kindOf(answer.type);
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
            // A router's error about our request: the queue gives back the
            // request itself, the ICMP type and the router's address.
            char control[512];
            sockaddr_in offender{};
            iovec data{buffer, sizeof buffer};
            msghdr message{};
            message.msg_name = &offender;
            message.msg_namelen = sizeof offender;
            message.msg_iov = &data;
            message.msg_iovlen = 1;
            message.msg_control = control;
            message.msg_controllen = sizeof control;
            const ssize_t size = ::recvmsg(fd, &message, MSG_ERRQUEUE);
            if (size < 0)
                continue;
            for (cmsghdr *header = CMSG_FIRSTHDR(&message); header;
                 header = CMSG_NXTHDR(&message, header)) {
                if (header->cmsg_level != IPPROTO_IP || header->cmsg_type != IP_RECVERR)
                    continue;
                const auto *extended =
                    reinterpret_cast<const sock_extended_err *>(CMSG_DATA(header));
                if (extended->ee_origin != SO_EE_ORIGIN_ICMP) {
                    *error = int(extended->ee_errno);
                    return false;
                }
                const QByteArray quoted(buffer, int(size));
                if (quoted.size() < 8 ||
                    ((uint8_t(quoted[6]) << 8) | uint8_t(quoted[7])) != sequence)
                    continue;
                const auto *router =
                    reinterpret_cast<const sockaddr_in *>(SO_EE_OFFENDER(extended));
                reply->address = QHostAddress(ntohl(router->sin_addr.s_addr));
                reply->rtt = millisecondsSince(sent);
                reply->kind = kindOf(extended->ee_type);
                return true;
            }
            continue;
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
