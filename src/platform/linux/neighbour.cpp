#include "platform/neighbour.h"

#include "netlinkroute.h"

#include <arpa/inet.h>
#include <cerrno>
#include <cstring>
#include <linux/neighbour.h>
#include <linux/rtnetlink.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

namespace Platform {

namespace {

constexpr quint16 usableStates =
    NUD_REACHABLE | NUD_STALE | NUD_DELAY | NUD_PROBE | NUD_PERMANENT | NUD_NOARP;

// What the kernel's neighbour table holds for the address, if usable.
QByteArray knownHardwareAddress(quint32 target, int *error)
{
    QByteArray query(int(sizeof(ndmsg)), '\0');
    reinterpret_cast<ndmsg *>(query.data())->ndm_family = AF_INET;
    NetlinkRoute netlink;
    QList<NetlinkRoute::Message> answer;
    *error = netlink.request(RTM_GETNEIGH, NLM_F_DUMP, query, &answer);
    if (*error != 0)
        return QByteArray();

    for (const NetlinkRoute::Message &message : qAsConst(answer)) {
        if (message.type != RTM_NEWNEIGH || message.payload.size() < int(sizeof(ndmsg)))
            continue;
        ndmsg entry;
        std::memcpy(&entry, message.payload.constData(), sizeof entry);
        if (entry.ndm_family != AF_INET || !(entry.ndm_state & usableStates))
            continue;
        QByteArray destination;
        QByteArray hardware;
        NetlinkRoute::forEachAttribute(message.payload, sizeof(ndmsg),
                                       [&](int type, const QByteArray &value) {
                                           if (type == NDA_DST)
                                               destination = value;
                                           else if (type == NDA_LLADDR)
                                               hardware = value;
                                       });
        quint32 networkOrder = htonl(target);
        if (destination.size() == 4 &&
            std::memcmp(destination.constData(), &networkOrder, 4) == 0 && !hardware.isEmpty())
            return hardware;
    }
    return QByteArray();
}

// Any datagram towards an unresolved on-link address makes the kernel send
// its ARP requests; the discard port keeps the datagram itself harmless. No
// privilege is needed, unlike creating a neighbour entry.
void provokeResolution(quint32 target)
{
    const int fd = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    if (fd < 0)
        return;
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(9);
    address.sin_addr.s_addr = htonl(target);
    ::sendto(fd, "", 0, MSG_DONTWAIT, reinterpret_cast<sockaddr *>(&address), sizeof address);
    ::close(fd);
}

} // namespace

NeighbourLookup knownHardwareAddress(const QHostAddress &neighbour)
{
    NeighbourLookup lookup;
    bool isIPv4 = false;
    const quint32 target = neighbour.toIPv4Address(&isIPv4);
    if (!isIPv4)
        lookup.error = EAFNOSUPPORT;
    else
        lookup.hardwareAddress = knownHardwareAddress(target, &lookup.error);
    return lookup;
}

void solicitHardwareAddress(const QHostAddress &neighbour)
{
    bool isIPv4 = false;
    const quint32 target = neighbour.toIPv4Address(&isIPv4);
    if (isIPv4)
        provokeResolution(target);
}

} // namespace Platform
