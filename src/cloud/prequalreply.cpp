#include "prequalreply.h"

#include <QJsonDocument>
#include <QJsonObject>

namespace PrequalReply {

namespace {
// The code and the id end up inside a query and a fragment; encoding them
// keeps a stray "/", "?" or "#" from changing which resource is addressed.
QString encoded(const QString &component)
{
    return QString::fromLatin1(QUrl::toPercentEncoding(component));
}
} // namespace

QString creationId(const QByteArray &body, QString *failure)
{
    const QJsonDocument document = QJsonDocument::fromJson(body);
    if (!document.isObject()) {
        *failure = QStringLiteral("JSON parsing error");
        return QString();
    }
    const QJsonValue id = document.object().value(QStringLiteral("id"));
    if (!id.isString()) {
        *failure = QStringLiteral("Invalid creation reply");
        return QString();
    }
    return id.toString();
}

QUrl partnerPage(const QUrl &partnerBase, const QString &localeName, const QString &systemTestCode,
                 const QString &prequalId)
{
    QUrl url = partnerBase;
    url.setPath(QStringLiteral("/partners/vesk-view-test-connection/"));
    url.setQuery(QStringLiteral("locale=%1").arg(encoded(localeName)), QUrl::StrictMode);
    url.setFragment(QStringLiteral("%1/%2").arg(encoded(systemTestCode), encoded(prequalId)),
                    QUrl::StrictMode);
    return url;
}

} // namespace PrequalReply
