#pragma once

#include <QByteArray>
#include <QPair>
#include <QString>
#include <QVector>

// The body of the client API's test destinations reply: the ("name", "ip")
// pairs of its "items" array, in order. A body that gives no list is logged
// and read as none, so the list the probe knows stays in place.
namespace TestDestinationsReply {

using Destination = QPair<QString, QString>;

// Every cycle runs some dozen tests per destination, all queued in one turn
// of the event loop: a provider has a handful of data centres, and a list of
// hundreds of thousands must not make the probe's cycles endless.
constexpr int maxDestinations = 32;

// False when the body is not a JSON object or its "items" is not an array.
// Only the first maxDestinations are read; one line tells of the rest.
bool read(const QByteArray &body, QVector<Destination> *destinations);

} // namespace TestDestinationsReply
