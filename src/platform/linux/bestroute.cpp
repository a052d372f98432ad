#include "platform/bestroute.h"

#include "netlinkroute.h"

#include <arpa/inet.h>
#include <cerrno>
#include <cstring>
#include <linux/rtnetlink.h>

namespace Platform {

namespace {

QByteArray routeQuery(quint32 destination)
{
    // rtmsg followed by one RTA_DST attribute: what "ip route get" asks.
    QByteArray payload(int(NLMSG_ALIGN(sizeof(rtmsg)) + RTA_SPACE(sizeof destination)), '\0');
    auto *route = reinterpret_cast<rtmsg *>(payload.data());
    route->rtm_family = AF_INET;
    route->rtm_dst_len = 32;
    auto *attribute = reinterpret_cast<rtattr *>(payload.data() + NLMSG_ALIGN(sizeof(rtmsg)));
    attribute->rta_type = RTA_DST;
    attribute->rta_len = quint16(RTA_LENGTH(sizeof destination));
    const quint32 networkOrder = htonl(destination);
    std::memcpy(RTA_DATA(attribute), &networkOrder, sizeof networkOrder);
    return payload;
}

QHostAddress addressOf(const QByteArray &value)
{
    if (value.size() != 4)
        return QHostAddress();
    quint32 networkOrder = 0;
    std::memcpy(&networkOrder, value.constData(), 4);
    return QHostAddress(ntohl(networkOrder));
}

} // namespace

BestRoute getBestRoute(const QHostAddress &destination)
{
    BestRoute best;
    bool isIPv4 = false;
    const quint32 target = destination.toIPv4Address(&isIPv4);
    if (!isIPv4) {
        best.error = EAFNOSUPPORT;
        return best;
    }

    NetlinkRoute netlink;
    QList<NetlinkRoute::Message> answer;
    best.error = netlink.request(RTM_GETROUTE, 0, routeQuery(target), &answer);
    if (best.error != 0)
        return best;
    if (answer.isEmpty() || answer.constFirst().type != RTM_NEWROUTE ||
        answer.constFirst().payload.size() < int(sizeof(rtmsg))) {
        best.error = EBADMSG;
        return best;
    }

    const QByteArray &payload = answer.constFirst().payload;
    rtmsg route;
    std::memcpy(&route, payload.constData(), sizeof route);
    QHostAddress gateway;
    NetlinkRoute::forEachAttribute(payload, sizeof(rtmsg), [&](int type, const QByteArray &value) {
        if (type == RTA_GATEWAY)
            gateway = addressOf(value);
        else if (type == RTA_OIF && value.size() == 4)
            std::memcpy(&best.interfaceIndex, value.constData(), 4);
    });

    if (route.rtm_type == RTN_UNICAST && !gateway.isNull()) {
        best.forwardType = ForwardType::Indirect;
        best.nextHop = gateway;
    } else if (route.rtm_type == RTN_UNICAST || route.rtm_type == RTN_LOCAL) {
        best.forwardType = ForwardType::Direct;
        best.nextHop = destination;
    } else {
        best.forwardType = ForwardType::Invalid;
    }
    return best;
}

} // namespace Platform
