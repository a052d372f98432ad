#include "platform/linux/icmpsocket.h"

#include "platform/icmppacket.h"

#include <arpa/inet.h>
#include <linux/errqueue.h>
#include <linux/icmp.h>
#include <netinet/in.h>
#include <sys/socket.h>

namespace Platform {
namespace IcmpSocket {

int open(IcmpEcho::Mode mode, bool nonBlocking)
{
    const int type = mode == IcmpEcho::Mode::Raw ? SOCK_RAW : SOCK_DGRAM;
    return ::socket(AF_INET, type | SOCK_CLOEXEC | (nonBlocking ? SOCK_NONBLOCK : 0), IPPROTO_ICMP);
}

bool setTimeToLive(int fd, int ttl)
{
    const int timeToLive = ttl & 0xff;
    return ::setsockopt(fd, IPPROTO_IP, IP_TTL, &timeToLive, sizeof timeToLive) == 0;
}

bool configure(int fd, IcmpEcho::Mode mode, int ttl)
{
    const int dontFragment = IP_PMTUDISC_DO;
    if (!setTimeToLive(fd, ttl) ||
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

QueuedError readErrorQueue(int fd, ErrorEntry *entry)
{
    // The queue gives back the request itself (its sequence), and for a
    // router's error the ICMP type and the router's address.
    char buffer[1500];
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
    const ssize_t size = ::recvmsg(fd, &message, MSG_ERRQUEUE | MSG_DONTWAIT);
    if (size < 0)
        return QueuedError::None;
    entry->hasSequence = size >= 8;
    entry->sequence =
        entry->hasSequence ? uint16_t((uint8_t(buffer[6]) << 8) | uint8_t(buffer[7])) : 0;
    for (cmsghdr *header = CMSG_FIRSTHDR(&message); header;
         header = CMSG_NXTHDR(&message, header)) {
        if (header->cmsg_level != IPPROTO_IP || header->cmsg_type != IP_RECVERR)
            continue;
        const auto *extended = reinterpret_cast<const sock_extended_err *>(CMSG_DATA(header));
        if (extended->ee_origin != SO_EE_ORIGIN_ICMP) {
            entry->error = int(extended->ee_errno);
            return QueuedError::LocalError;
        }
        const auto *router = reinterpret_cast<const sockaddr_in *>(SO_EE_OFFENDER(extended));
        entry->router = QHostAddress(ntohl(router->sin_addr.s_addr));
        entry->kind = kindOf(extended->ee_type);
        return QueuedError::RouterAnswer;
    }
    return QueuedError::None;
}

} // namespace IcmpSocket
} // namespace Platform
