#pragma once

#include <QByteArray>
#include <QList>

#include <functional>

// One request on a NETLINK_ROUTE socket and the messages that answer it.
// Used by the route and neighbour lookups; the kernel answers at once, but the
// wait is still bounded so that a stuck socket cannot hang the caller.
class NetlinkRoute
{
public:
    struct Message
    {
        int type;
        QByteArray payload; // everything after the netlink header
    };

    NetlinkRoute();
    ~NetlinkRoute();
    NetlinkRoute(const NetlinkRoute &) = delete;
    NetlinkRoute &operator=(const NetlinkRoute &) = delete;

    // Sends type/flags with payload and collects the answer. Returns 0 or an
    // errno value (the kernel's own error for a refused request).
    int request(int type, int flags, const QByteArray &payload, QList<Message> *answer);

    // Walks the rtattr list in an answer after a fixed header of headerSize.
    static void
    forEachAttribute(const QByteArray &payload, int headerSize,
                     const std::function<void(int type, const QByteArray &value)> &visit);

private:
    int fd = -1;
    quint32 sequence = 0;
};
