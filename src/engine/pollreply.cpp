#include "pollreply.h"

#include <QJsonArray>
#include <QJsonDocument>

PollReply PollReply::fromBody(const QByteArray &body)
{
    PollReply reply;
    const QJsonDocument document = QJsonDocument::fromJson(body, &reply.parseError);
    if (!reply.isReadable())
        return reply;
    const QJsonArray items = document.object().value(QStringLiteral("items")).toArray();
    reply.itemList.reserve(items.size());
    for (const QJsonValue &value : items) {
        const QJsonObject json = value.toObject();
        reply.itemList.append(
            {json, CommandRequest::fromJson(json), json.value(QStringLiteral("id")).toString()});
    }
    return reply;
}

QStringList PollReply::returnedIds() const
{
    QStringList ids;
    for (const Item &item : itemList) {
        if (item.request.isValid())
            ids.append(item.id);
    }
    return ids;
}
