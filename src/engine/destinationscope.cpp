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

} // namespace

QString localKind(const QHostAddress &given)
{
    QHostAddress address = given;
    bool mapped = false;
    const quint32 ipv4 = given.toIPv4Address(&mapped);
    if (mapped)
        address = QHostAddress(ipv4);

    if (address.isLoopback())
        return QStringLiteral("loopback");
    if (address.isEqual(QHostAddress(QHostAddress::AnyIPv4)) ||
        address.isEqual(QHostAddress(QHostAddress::AnyIPv6)))
        return QStringLiteral("unspecified");
    if (address.isLinkLocal())
        return QStringLiteral("link-local");
    if (address.isMulticast())
        return QStringLiteral("multicast");
    if (address.isBroadcast() || isSubnetBroadcast(address))
        return QStringLiteral("broadcast");
    return QString();
}

} // namespace DestinationScope
