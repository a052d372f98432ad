#include "destinationscope.h"

#include <QNetworkInterface>

namespace DestinationScope {

namespace {

// The directed broadcasts of the subnets the machine sits on; the limited
// broadcast 255.255.255.255 is caught by QHostAddress itself.
bool isSubnetBroadcast(const QHostAddress &address)
{
    const QList<QNetworkInterface> interfaces = QNetworkInterface::allInterfaces();
    for (const QNetworkInterface &interface : interfaces) {
        const QList<QNetworkAddressEntry> entries = interface.addressEntries();
        for (const QNetworkAddressEntry &entry : entries) {
            if (!entry.broadcast().isNull() && entry.broadcast().isEqual(address))
                return true;
        }
    }
    return false;
}

// Any address of any interface leads back into the probe's own machine,
// whichever network it sits on.
bool isOwnAddress(const QHostAddress &address)
{
    const QList<QHostAddress> own = QNetworkInterface::allAddresses();
    for (const QHostAddress &candidate : own) {
        QHostAddress unscoped = candidate;
        unscoped.setScopeId(QString());
        if (unscoped.isEqual(address, QHostAddress::StrictConversion))
            return true;
    }
    return false;
}

quint32 ipv4At(const Q_IPV6ADDR &bytes, int offset)
{
    return quint32(bytes[offset]) << 24 | quint32(bytes[offset + 1]) << 16 |
           quint32(bytes[offset + 2]) << 8 | quint32(bytes[offset + 3]);
}

// The IPv4 address that an IPv6 form carries and a gateway or the stack
// would turn back into IPv4: mapped (::ffff:0:0/96), compatible (::/96),
// NAT64 (64:ff9b::/96) and 6to4 (2002::/16). False for any other address.
bool embeddedIPv4(const QHostAddress &address, quint32 *ipv4)
{
    if (address.protocol() != QAbstractSocket::IPv6Protocol)
        return false;
    const Q_IPV6ADDR bytes = address.toIPv6Address();
    const auto zeros = [&bytes](int from, int to) {
        for (int i = from; i < to; ++i) {
            if (bytes[i] != 0)
                return false;
        }
        return true;
    };
    if (bytes[0] == 0x20 && bytes[1] == 0x02) {
        *ipv4 = ipv4At(bytes, 2);
        return true;
    }
    const bool nat64 = bytes[0] == 0x00 && bytes[1] == 0x64 && bytes[2] == 0xff &&
                       bytes[3] == 0x9b && zeros(4, 12);
    const bool mapped = zeros(0, 10) && bytes[10] == 0xff && bytes[11] == 0xff;
    // :: and ::1 are IPv6's own unspecified and loopback addresses.
    const bool compatible = zeros(0, 12) && ipv4At(bytes, 12) > 1;
    if (!nat64 && !mapped && !compatible)
        return false;
    *ipv4 = ipv4At(bytes, 12);
    return true;
}

} // namespace

QString localKind(const QHostAddress &given)
{
    QHostAddress unscoped = given;
    unscoped.setScopeId(QString());
    QHostAddress address = unscoped;
    quint32 ipv4 = 0;
    if (embeddedIPv4(address, &ipv4))
        address = QHostAddress(ipv4);

    if (address.isLoopback())
        return QStringLiteral("loopback");
    if (address.isEqual(QHostAddress(QHostAddress::AnyIPv6)))
        return QStringLiteral("unspecified");
    // 0.0.0.0/8 means "this network": most stacks send it to the machine
    // itself.
    if (address.protocol() == QAbstractSocket::IPv4Protocol && (address.toIPv4Address() >> 24) == 0)
        return QStringLiteral("unspecified");
    if (address.isLinkLocal())
        return QStringLiteral("link-local");
    if (address.isMulticast())
        return QStringLiteral("multicast");
    if (address.isBroadcast() || isSubnetBroadcast(address))
        return QStringLiteral("broadcast");
    if (isOwnAddress(address) || isOwnAddress(unscoped))
        return QStringLiteral("the probe's own address");
    return QString();
}

} // namespace DestinationScope
