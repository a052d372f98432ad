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

// False when the body is not a JSON object or its "items" is not an array.
bool read(const QByteArray &body, QVector<Destination> *destinations);

} // namespace TestDestinationsReply
