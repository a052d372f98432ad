#pragma once

#include <QHash>
#include <QString>

// The twelve test types as the control channel names them. The NAT binding
// stress code really lacks the G of BINDING: the cloud sends it that way.
namespace TestType {
inline const QString Traceroute = QStringLiteral("TST_TRACEROUTE");
inline const QString NetInfo = QStringLiteral("TST_NETINFO");
inline const QString ICMPPing = QStringLiteral("TST_ICMPPING");
inline const QString UDPPing = QStringLiteral("TST_UDPPING");
inline const QString DNS = QStringLiteral("TST_DNS");
inline const QString NatBindingTimeout = QStringLiteral("TST_NATBINDINGTIMEOUT");
inline const QString NatBindingStress = QStringLiteral("TST_NATBINDINSTRESS");
inline const QString SipAlg = QStringLiteral("TST_SIPALG");
inline const QString UDPStream = QStringLiteral("TST_UDPSTREAM");
inline const QString Bandwidth = QStringLiteral("TST_BANDWIDTH");
inline const QString ReverseTraceroute = QStringLiteral("TST_REVERSETRACEROUTE");
inline const QString TCP = QStringLiteral("TST_TCP");
} // namespace TestType

// Result names: the last path segment of the result URL and what the window
// hears in testFinished.
namespace ResultName {
inline const QString Traceroute = QStringLiteral("traceroute");
inline const QString NetInfo = QStringLiteral("netinfo");
inline const QString ICMPPing = QStringLiteral("icmpping");
inline const QString UDPPing = QStringLiteral("udpping");
inline const QString DNS = QStringLiteral("dns");
inline const QString NatBindingTimeout = QStringLiteral("natbindingtimeout");
inline const QString NatBindingStress = QStringLiteral("natbindingstress");
inline const QString SipAlg = QStringLiteral("sipalg");
inline const QString UDPStream = QStringLiteral("udpstream");
inline const QString Bandwidth = QStringLiteral("bandwidth");
inline const QString ReverseTraceroute = QStringLiteral("reversetraceroute");
inline const QString TCP = QStringLiteral("tcp");
} // namespace ResultName

// Type code to cost. A code missing here is not a test type. Running tests may
// cost at most 1 together, so NAT binding timeout (0) runs beside anything.
const QHash<QString, int> &testCosts();

// Type code to the name shown in status texts.
const QHash<QString, QString> &testDisplayNames();

// "%1 %2": the display name of the type and the request's argument string.
QString statusIdentifier(const QString &typeCode, const QString &arguments);
