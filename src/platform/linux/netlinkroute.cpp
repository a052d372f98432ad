#include "netlinkroute.h"

#include <cerrno>
#include <cstring>
#include <linux/netlink.h>
#include <linux/rtnetlink.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

namespace {
constexpr int maxReads = 256;
}

NetlinkRoute::NetlinkRoute()
{
    fd = ::socket(AF_NETLINK, SOCK_RAW | SOCK_CLOEXEC, NETLINK_ROUTE);
    if (fd < 0)
        return;
    timeval timeout{1, 0};
    ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &timeout, sizeof timeout);
    sockaddr_nl local{};
    local.nl_family = AF_NETLINK;
    if (::bind(fd, reinterpret_cast<sockaddr *>(&local), sizeof local) < 0) {
        ::close(fd);
        fd = -1;
    }
}

NetlinkRoute::~NetlinkRoute()
{
    if (fd >= 0)
        ::close(fd);
}

int NetlinkRoute::request(int type, int flags, const QByteArray &payload, QList<Message> *answer)
{
    if (fd < 0)
        return EIO;
    QByteArray packet(int(NLMSG_LENGTH(payload.size())), '\0');
    auto *header = reinterpret_cast<nlmsghdr *>(packet.data());
    header->nlmsg_len = quint32(packet.size());
    header->nlmsg_type = quint16(type);
    header->nlmsg_flags = quint16(NLM_F_REQUEST | flags);
    header->nlmsg_seq = ++sequence;
    std::memcpy(NLMSG_DATA(header), payload.constData(), size_t(payload.size()));

    sockaddr_nl kernel{};
    kernel.nl_family = AF_NETLINK;
    if (::sendto(fd, packet.constData(), size_t(packet.size()), 0,
                 reinterpret_cast<sockaddr *>(&kernel), sizeof kernel) < 0)
        return errno;

    const bool dump = flags & NLM_F_DUMP;
    QByteArray buffer(65536, '\0');
    for (int reads = 0; reads < maxReads; ++reads) {
        const ssize_t received = ::recv(fd, buffer.data(), size_t(buffer.size()), 0);
        if (received < 0)
            return errno == EAGAIN ? ETIMEDOUT : errno;
        int left = int(received);
        for (auto *message = reinterpret_cast<nlmsghdr *>(buffer.data()); NLMSG_OK(message, left);
             message = NLMSG_NEXT(message, left)) {
            if (message->nlmsg_seq != sequence)
                continue;
            if (message->nlmsg_type == NLMSG_DONE)
                return 0;
            if (message->nlmsg_type == NLMSG_ERROR) {
                if (message->nlmsg_len < NLMSG_LENGTH(sizeof(nlmsgerr)))
                    return EBADMSG;
                const int error = -static_cast<const nlmsgerr *>(NLMSG_DATA(message))->error;
                if (error != 0 || !dump)
                    return error;
                continue;
            }
            answer->append(
                {message->nlmsg_type, QByteArray(static_cast<const char *>(NLMSG_DATA(message)),
                                                 int(message->nlmsg_len - NLMSG_LENGTH(0)))});
            if (!dump)
                return 0;
        }
    }
    return ETIMEDOUT;
}

void NetlinkRoute::forEachAttribute(
    const QByteArray &payload, int headerSize,
    const std::function<void(int type, const QByteArray &value)> &visit)
{
    const int aligned = int(NLMSG_ALIGN(headerSize));
    if (payload.size() < aligned)
        return;
    int left = payload.size() - aligned;
    for (auto *attribute = reinterpret_cast<const rtattr *>(payload.constData() + aligned);
         RTA_OK(attribute, left); attribute = RTA_NEXT(attribute, left)) {
        visit(attribute->rta_type, QByteArray(static_cast<const char *>(RTA_DATA(attribute)),
                                              int(RTA_PAYLOAD(attribute))));
    }
}
