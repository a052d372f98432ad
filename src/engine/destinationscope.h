#pragma once

#include <QHostAddress>
#include <QString>

// Addresses that a test ordered from the cloud must not be aimed at, because
// they lead back into the customer's own machine or local link instead of to
// a test server: loopback, unspecified (0.0.0.0/8 and ::), link-local,
// multicast, broadcast and the machine's own addresses on any interface.
// Private ranges are not among them; providers reach their own servers over
// VPNs.
namespace DestinationScope {

// The kind of local address, e.g. "loopback", or an empty text when the
// address may be tested. An IPv4 address written as IPv6 (mapped,
// compatible, NAT64 or 6to4) counts as that IPv4 address.
QString localKind(const QHostAddress &address);

} // namespace DestinationScope
