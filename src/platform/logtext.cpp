#include "logtext.h"

namespace LogText {

namespace {

QString escape(const QString &text, bool quotes)
{
    QString out;
    out.reserve(text.size());
    for (const QChar c : text) {
        const ushort u = c.unicode();
        switch (u) {
        case '\\':
            out += QLatin1String("\\\\");
            break;
        case '\n':
            out += QLatin1String("\\n");
            break;
        case '\r':
            out += QLatin1String("\\r");
            break;
        case '\t':
            out += QLatin1String("\\t");
            break;
        case '"':
            out += quotes ? QLatin1String("\\\"") : QLatin1String("\"");
            break;
        default:
            // The other C0 and C1 controls and the Unicode line and paragraph
            // separators, which some viewers also break lines on.
            if (u < 0x20 || (u >= 0x7f && u <= 0x9f) || u == 0x2028 || u == 0x2029)
                out += QStringLiteral("\\u%1").arg(u, 4, 16, QLatin1Char('0'));
            else
                out += c;
        }
    }
    return out;
}

} // namespace

QString escaped(const QString &text)
{
    return escape(text, false);
}

QString quoted(const QString &text)
{
    return QLatin1Char('"') + escape(text, true) + QLatin1Char('"');
}

QString body(const QByteArray &body)
{
    if (body.size() <= BodyLimit)
        return quoted(QString::fromUtf8(body));
    return quoted(QString::fromUtf8(body.left(BodyLimit))) +
           QStringLiteral(" (cut, %1 bytes in all)").arg(body.size());
}

} // namespace LogText
