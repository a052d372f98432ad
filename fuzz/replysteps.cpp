#include "replysteps.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QJsonValue>

namespace ReplySteps {

std::optional<QList<CommandRequest>> pollRequests(const QByteArray &body)
{
    QJsonParseError error;
    const QJsonDocument document = QJsonDocument::fromJson(body, &error);
    if (error.error != QJsonParseError::NoError)
        return std::nullopt;
    QList<CommandRequest> requests;
    const QJsonArray items = document.object().value(QStringLiteral("items")).toArray();
    for (const QJsonValue &item : items) {
        CommandRequest request = CommandRequest::fromJson(item.toObject());
        if (request.isValid())
            request.setPriority(3);
        requests.append(request);
    }
    return requests;
}

std::optional<QList<QPair<QString, QString>>> destinations(const QByteArray &body)
{
    const QJsonDocument document = QJsonDocument::fromJson(body);
    if (!document.isObject())
        return std::nullopt;
    const QJsonValue items = document.object().value(QStringLiteral("items"));
    if (!items.isArray())
        return std::nullopt;
    QList<QPair<QString, QString>> pairs;
    for (const QJsonValue &item : items.toArray()) {
        const QJsonObject object = item.toObject();
        pairs.append({object.value(QStringLiteral("name")).toString(),
                      object.value(QStringLiteral("ip")).toString()});
    }
    return pairs;
}

std::optional<QString> prequalId(const QByteArray &body)
{
    const QJsonDocument document = QJsonDocument::fromJson(body);
    if (!document.isObject())
        return std::nullopt;
    const QJsonValue id = document.object().value(QStringLiteral("id"));
    if (!id.isString())
        return std::nullopt;
    return id.toString();
}

QUrl prequalPartnerPage(const QString &systemTestCode, const QString &localeName,
                        const QString &prequalId)
{
    const auto encoded = [](const QString &component) {
        return QString::fromLatin1(QUrl::toPercentEncoding(component));
    };
    QUrl url;
    url.setScheme(QStringLiteral("https"));
    url.setHost(QStringLiteral("partner.qova.example"));
    url.setPath(QStringLiteral("/partners/vesk-view-test-connection/"));
    url.setQuery(QStringLiteral("locale=%1").arg(encoded(localeName)), QUrl::StrictMode);
    url.setFragment(QStringLiteral("%1/%2").arg(encoded(systemTestCode), encoded(prequalId)),
                    QUrl::StrictMode);
    return url;
}

} // namespace ReplySteps
