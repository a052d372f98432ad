#pragma once

#include <QHostAddress>

namespace NetUtils {

// The local address the system would send from towards remote; null when it
// has no route there. Sends nothing: connecting a UDP socket only makes the
// kernel pick the route and the source address.
QHostAddress getActiveHostAddress(const QHostAddress &remote);

} // namespace NetUtils
