/*
 * Collects the four facts in a chain and reports them together. run() reads the local address and
 * MAC directly, then starts the name lookup; learnGateway asks for the route to the host found and
 * passes its next hop to neighbourResolver, whose signal leads to learnGatewayMac. A failure along
 * the lookup and gateway steps goes straight to handleNetworkInformationTestFinished, which
 * reports whatever was learned before it. An empty or null member means unknown, so a step that
 * fails leaves its member untouched.
 */
#include "netinfo.h"

#include "nettests/netinfo/netutils.h"
#include "platform/bestroute.h"

#include <QDebug>
#include <QNetworkInterface>
#include <QRegularExpression>

const QHostAddress NetInfo::publicReferenceAddress(QStringLiteral("8.8.8.8"));

NetInfo::NetInfo(QUuid testCode, QString routeProbeHost, QObject *parent)
    : QObject(parent), testCode(testCode), routeProbeHost(routeProbeHost)
{
    connect(&neighbourResolver, &NeighbourResolver::resolved, this, &NetInfo::learnGatewayMac);
}

NetInfo::~NetInfo()
{
    // A test stopped early gives up its place in the lookup queue.
    if (probeHostLookupId != -1)
        QHostInfo::abortHostLookup(probeHostLookupId);
}

void NetInfo::run()
{
    learnLocalAddress();
    // The MAC is found by comparing address text, so without a local address there is nothing to
    // compare.
    if (!localAddress.isNull())
        learnLocalMac();
    // Comes last because the local facts must be in place before the lookup can lead to a report.
    // The id is kept so that the destructor can cancel a pending lookup.
    probeHostLookupId = QHostInfo::lookupHost(routeProbeHost, this, &NetInfo::learnGateway);
}

void NetInfo::learnLocalAddress()
{
    const QHostAddress active = NetUtils::getActiveHostAddress(publicReferenceAddress);
    if (active.isNull())
        return;
    bool isIPv4 = false;
    // An IPv4-mapped IPv6 address converts too, and rebuilding it from the 32-bit number gives the
    // plain form that the interface entries are compared with. Any other IPv6 address leaves
    // localAddress null.
    const quint32 number = active.toIPv4Address(&isIPv4);
    if (isIPv4)
        localAddress = QHostAddress(number);
}

void NetInfo::learnLocalMac()
{
    // No early exit: when several interfaces carry the address, the last one
    // listed wins, as it always has.
    const QString wanted = localAddress.toString();
    const QList<QNetworkInterface> interfaces = QNetworkInterface::allInterfaces();
    for (const QNetworkInterface &networkInterface : interfaces) {
        const QList<QNetworkAddressEntry> entries = networkInterface.addressEntries();
        for (const QNetworkAddressEntry &entry : entries) {
            if (entry.ip().toString() == wanted)
                localMac = normaliseMac(networkInterface.hardwareAddress());
        }
    }
}

void NetInfo::learnGateway(const QHostInfo &probeHost)
{
    // The lookup is over, so the destructor must no longer abort it.
    probeHostLookupId = -1;
    if (probeHost.error() != QHostInfo::NoError || probeHost.addresses().isEmpty()) {
        qWarning().noquote() << "Error: Could not lookup host " + routeProbeHost;
        handleNetworkInformationTestFinished();
        return;
    }

    const Platform::BestRoute route = Platform::getBestRoute(probeHost.addresses().constFirst());
    if (route.error != 0) {
        qCritical("Error: GetBestRoute failed with error = %ld", long(route.error));
        handleNetworkInformationTestFinished();
        return;
    }
    // Only an indirect route goes through a gateway; for any other type the next hop must not be
    // stored as one.
    if (route.forwardType != Platform::ForwardType::Indirect) {
        qWarning() << "Error: GetBestRoute to a local or invalid address. Gateway information is "
                      "invalid.";
        qDebug() << int(route.forwardType);
        qDebug() << route.nextHop.toIPv4Address();
        handleNetworkInformationTestFinished();
        return;
    }

    // Reported even when the gateway's MAC stays unknown.
    gatewayAddress = route.nextHop;
    neighbourResolver.resolve(route.nextHop, neighbourWaitMs);
}

void NetInfo::learnGatewayMac(const Platform::NeighbourLookup &neighbour)
{
    if (neighbour.error != 0 || neighbour.hardwareAddress.isEmpty()) {
        qCritical("Error: SendARP failed with error = %ld", long(neighbour.error));
    } else {
        QStringList bytes;
        // The cast keeps bytes of 0x80 and above from being sign-extended where char is signed,
        // which would give more than two digits. The field width pads 0x0a to "0a".
        for (char byte : neighbour.hardwareAddress)
            bytes.append(QStringLiteral("%1").arg(quint8(byte), 2, 16, QLatin1Char('0')));
        gatewayMac = bytes.join(QLatin1Char(':')).toLower();
    }
    handleNetworkInformationTestFinished();
}

QString NetInfo::normaliseMac(const QString &hardwareAddress)
{
    // One or two hex digits are taken greedily with an optional separator, so "001A" splits into
    // 00 and 1A even without one. In "0:1A" the first match is "0:", padded to "00", and the next
    // search starts at position 2. Empty input gives an empty string, which is reported as
    // unknown.
    static const QRegularExpression group(QStringLiteral("([0-9a-fA-F]{1,2})[-:]?"));
    QStringList groups;
    int position = 0;
    // Each match consumes at least one character, so this ends.
    while (position < hardwareAddress.size()) {
        const QRegularExpressionMatch match = group.match(hardwareAddress, position);
        if (!match.hasMatch())
            break;
        groups.append(match.captured(1).rightJustified(2, QLatin1Char('0')));
        position = match.capturedStart() + match.capturedLength();
    }
    return groups.join(QLatin1Char(':')).toLower();
}

void NetInfo::handleNetworkInformationTestFinished()
{
    const QString error = QStringLiteral("error");
    // All four keys start as "error" and insert replaces the value of an existing key, so the
    // report has the same shape however early the chain ended.
    QJsonObject data{{QStringLiteral("local_ip"), error},
                     {QStringLiteral("local_mac"), error},
                     {QStringLiteral("gateway_ip"), error},
                     {QStringLiteral("gateway_mac"), error}};
    if (!localAddress.isNull())
        data.insert(QStringLiteral("local_ip"), localAddress.toString());
    if (!localMac.isEmpty())
        data.insert(QStringLiteral("local_mac"), localMac);
    if (!gatewayAddress.isNull())
        data.insert(QStringLiteral("gateway_ip"), gatewayAddress.toString());
    if (!gatewayMac.isEmpty())
        data.insert(QStringLiteral("gateway_mac"), gatewayMac);
    emit networkInformationTestFinished(testCode, data);
}
