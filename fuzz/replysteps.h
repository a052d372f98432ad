#pragma once

#include "engine/commandrequest.h"

#include <QByteArray>
#include <QList>
#include <QPair>
#include <QString>
#include <QUrl>

#include <optional>

// The pure steps by which the engine and the pre-qualification launcher read
// a cloud reply body, as their reply slots take them, so that a harness can
// feed them bodies without a network reply around them.
namespace ReplySteps {

// Poll reply: the JSON document's "items" array (missing: empty), each item
// read into a request; invalid items come back as invalid requests, in order,
// because the engine acknowledges them with "ERROR".
std::optional<QList<CommandRequest>> pollRequests(const QByteArray &body);

// Test destinations reply: ("name", "ip") pairs of the "items" array;
// nothing when the body is not an object or "items" is not an array.
std::optional<QList<QPair<QString, QString>>> destinations(const QByteArray &body);

// Pre-qualification creation reply: the string "id" of the object, nothing
// otherwise.
std::optional<QString> prequalId(const QByteArray &body);

// The partner page the launcher opens for that id, built the same way.
QUrl prequalPartnerPage(const QString &systemTestCode, const QString &localeName,
                        const QString &prequalId);

} // namespace ReplySteps
