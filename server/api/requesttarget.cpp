#include "api/requesttarget.h"

#include <QUrl>

namespace Cloud {

std::optional<RequestTarget> RequestTarget::parse(const std::string &target)
{
    if (target.empty() || target.front() != '/' || target.size() > 4096)
        return std::nullopt;
    const QByteArray raw = QByteArray::fromStdString(target);
    const int mark = raw.indexOf('?');
    const QByteArray path = mark < 0 ? raw : raw.left(mark);
    RequestTarget parsed;
    if (mark >= 0)
        parsed.query = QUrlQuery(QString::fromUtf8(raw.mid(mark + 1)));
    const QList<QByteArray> parts = path.split('/');
    if (parts.size() > 32)
        return std::nullopt;
    for (const QByteArray &part : parts) {
        if (part.isEmpty())
            continue;
        const QString segment = QUrl::fromPercentEncoding(part);
        if (segment == QLatin1String(".") || segment == QLatin1String(".."))
            return std::nullopt;
        for (const QChar c : segment)
            if (c.category() == QChar::Other_Control)
                return std::nullopt;
        parsed.segments << segment;
    }
    return parsed;
}

bool RequestTarget::is(std::initializer_list<const char *> path) const
{
    if (static_cast<int>(path.size()) != segments.size())
        return false;
    int i = 0;
    for (const char *part : path) {
        if (std::string(part) != "*" && segments[i] != QLatin1String(part))
            return false;
        ++i;
    }
    return true;
}

QString RequestTarget::queryValue(const QString &key) const
{
    return query.queryItemValue(key, QUrl::FullyDecoded);
}

} // namespace Cloud
