#pragma once

#include <QHostAddress>
#include <QString>

// Addresses that a test ordered from the cloud must not be aimed at, because
// they lead back into the customer's own machine or local link instead of to
// a test server: loopback, unspecified, link-local, multicast and broadcast.
// Private ranges are not among them; providers reach their own servers over
// VPNs.
namespace DestinationScope {

// The kind of local address, e.g. "loopback", or an empty text when the
// address may be tested. An IPv4 address written as IPv6 counts as IPv4.
QString localKind(const QHostAddress &address);

} // namespace DestinationScope
