#include "testcatalogue.h"

const QHash<QString, int> &testCosts()
{
    static const QHash<QString, int> costs{
        {TestType::Traceroute, 1},
        {TestType::NetInfo, 1},
        {TestType::ICMPPing, 1},
        {TestType::UDPPing, 1},
        {TestType::DNS, 1},
        {TestType::NatBindingTimeout, 0},
        {TestType::NatBindingStress, 1},
        {TestType::SipAlg, 1},
        {TestType::UDPStream, 1},
        {TestType::Bandwidth, 1},
        {TestType::ReverseTraceroute, 1},
        {TestType::TCP, 1},
    };
    return costs;
}

const QHash<QString, QString> &testDisplayNames()
{
    static const QHash<QString, QString> names{
        {TestType::Traceroute, QStringLiteral("Traceroute")},
        {TestType::NetInfo, QStringLiteral("Network Information")},
        {TestType::ICMPPing, QStringLiteral("ICMP Ping")},
        {TestType::UDPPing, QStringLiteral("UDP Ping")},
        {TestType::DNS, QStringLiteral("DNS")},
        {TestType::NatBindingTimeout, QStringLiteral("NAT Binding Timeout")},
        {TestType::NatBindingStress, QStringLiteral("NAT Binding Stress")},
        {TestType::SipAlg, QStringLiteral("SIP ALG")},
        {TestType::UDPStream, QStringLiteral("UDP Stream")},
        {TestType::Bandwidth, QStringLiteral("Bandwidth")},
        {TestType::ReverseTraceroute, QStringLiteral("Reverse Traceroute")},
        {TestType::TCP, QStringLiteral("TCP")},
    };
    return names;
}

QString statusIdentifier(const QString &typeCode, const QString &arguments)
{
    return QStringLiteral("%1 %2").arg(testDisplayNames().value(typeCode), arguments);
}
