#pragma once

#include <QByteArray>
#include <QString>
#include <QUrl>

// What the pre-qualification launcher reads from the cloud and builds from
// it: the id in the creation reply's body, and the partner page for that id.
namespace PrequalReply {

// The string "id" of the body's object; otherwise empty, with *failure set to
// the launcher's text for the fault.
QString creationId(const QByteArray &body, QString *failure);

// The partner page below partnerBase (scheme, host and port) for the locale,
// the probe's system code and the pre-qualification id. Whatever the three
// hold, they stay inside the query and the fragment.
QUrl partnerPage(const QUrl &partnerBase, const QString &localeName, const QString &systemTestCode,
                 const QString &prequalId);

} // namespace PrequalReply
