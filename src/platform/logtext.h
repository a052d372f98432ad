#pragma once

#include <QByteArray>
#include <QString>

// Text from the cloud or a test peer (request ids and arguments, decoded SIP
// messages, reply bodies) goes into the log through these, so that a line
// break inside it can never start a log line of its own and pass for one the
// probe wrote. The probe's own multi-line texts (statistics, listings) are
// logged as they are.
namespace LogText {

// Backslashes, line breaks and other control characters as escapes, in the
// form qDebug gives a quoted string; for text the message already frames.
QString escaped(const QString &text);

// In double quotes, escaped as above, double quotes included.
QString quoted(const QString &text);

// A failed reply's body for its log line: the first 1 KiB, quoted, and its
// full size when that was cut.
QString body(const QByteArray &body);

constexpr int BodyLimit = 1024;

} // namespace LogText
