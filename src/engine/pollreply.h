#pragma once

#include "engine/commandrequest.h"

#include <QByteArray>
#include <QJsonObject>
#include <QJsonParseError>
#include <QList>
#include <QString>
#include <QStringList>

// The body of one control-channel poll reply, read once: the command request
// items of its "items" array in order, each with the request read from it.
// Reading does nothing else, so it can be fed any body.
class PollReply
{
public:
    struct Item
    {
        QJsonObject json;
        CommandRequest request;
        // The item's "id" as text, also when the item is not a valid request:
        // an invalid item is acknowledged under it.
        QString id;
    };

    static PollReply fromBody(const QByteArray &body);

    bool isReadable() const { return parseError.error == QJsonParseError::NoError; }
    QString errorString() const { return parseError.errorString(); }
    int errorOffset() const { return parseError.offset; }
    const QList<Item> &items() const { return itemList; }
    // The ids of every valid item of the whole reply: a scheduled command
    // whose id is missing here is no longer wanted by the cloud.
    QStringList returnedIds() const;

private:
    QJsonParseError parseError{};
    QList<Item> itemList;
};
