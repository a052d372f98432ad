#include "testdestinationsreply.h"

#include <QDebug>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

namespace TestDestinationsReply {

bool read(const QByteArray &body, QVector<Destination> *destinations)
{
    const QJsonDocument document = QJsonDocument::fromJson(body);
    if (!document.isObject()) {
        qWarning() << "JSON parsing error. Aborting test destinations update.";
        return false;
    }
    const QJsonValue items = document.object().value(QStringLiteral("items"));
    if (!items.isArray()) {
        qWarning() << "Malformed JSON for 'items'. Aborting test destinations update.";
        return false;
    }
    const QJsonArray array = items.toArray();
    for (const QJsonValue &item : array) {
        if (destinations->size() >= maxDestinations)
            break;
        const QJsonObject destination = item.toObject();
        destinations->append({destination.value(QStringLiteral("name")).toString(),
                              destination.value(QStringLiteral("ip")).toString()});
    }
    if (array.size() > maxDestinations)
        qWarning() << "Test destinations beyond the first" << maxDestinations
                   << "left out:" << array.size() - maxDestinations;
    return true;
}

} // namespace TestDestinationsReply
