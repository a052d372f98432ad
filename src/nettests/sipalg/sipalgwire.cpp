#include "sipalgwire.h"

#include <QByteArray>
#include <QRegularExpression>

namespace SipAlgWire {

QString requestReportStart()
{
    return QStringLiteral("SIP/2.0 101");
}

QString responseReportStart()
{
    return QStringLiteral("SIP/2.0 102");
}

QString responseStart()
{
    return QStringLiteral("SIP/2.0 200 OK");
}

QString requestReportField()
{
    return QStringLiteral("X-Request-Base64:");
}

QString responseReportField()
{
    return QStringLiteral("X-Response-Base64:");
}

static std::optional<QString> firstCapture(const QRegularExpression &pattern, const QString &text)
{
    const QRegularExpressionMatch match = pattern.match(text);
    if (!match.hasMatch())
        return std::nullopt;
    return match.captured(1);
}

std::optional<QString> requestReportCapture(const QString &reply)
{
    static const QRegularExpression pattern(QStringLiteral("X-Request-Base64:([^\\r\\n]+)"));
    return firstCapture(pattern, reply);
}

std::optional<QString> responseReportCapture(const QString &reply)
{
    static const QRegularExpression pattern(QStringLiteral("X-Response-Base64:([^\\r\\n]+)"));
    return firstCapture(pattern, reply);
}

std::optional<QString> branchCapture(const QString &response)
{
    static const QRegularExpression pattern(QStringLiteral("branch=z9hG4bK([^\\r\\n]+);"));
    return firstCapture(pattern, response);
}

QString decodeReportedText(const QString &capture)
{
    // Qt's default base64 decoding already skips foreign characters.
    const QByteArray bytes = QByteArray::fromBase64(capture.toLatin1());
    const int nul = bytes.indexOf('\0');
    return QString::fromUtf8(nul < 0 ? bytes : bytes.left(nul));
}

} // namespace SipAlgWire
