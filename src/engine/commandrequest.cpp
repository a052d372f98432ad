#include "commandrequest.h"

#include <QDebug>
#include <QJsonValue>

#include <cmath>

namespace {

QString stringOf(const QJsonObject &item, const QString &key)
{
    const QJsonValue value = item.value(key);
    if (!value.isString())
        return QString();
    // An empty JSON string is present, not missing: keep it apart from null.
    const QString text = value.toString();
    return text.isNull() ? QStringLiteral("") : text;
}

QDateTime dateTimeOf(const QJsonObject &item, const QString &key)
{
    return QDateTime::fromString(stringOf(item, key), Qt::ISODate);
}

// A period that is not a whole number counts as "once".
int periodOf(const QJsonObject &item)
{
    const QJsonValue value = item.value(QStringLiteral("period"));
    if (!value.isDouble())
        return 0;
    // The range comes first: converting a double beyond the integer range is
    // undefined, and the cloud may send any number.
    const double number = value.toDouble();
    if (!(number >= double(INT_MIN) && number <= double(INT_MAX)) || number != std::trunc(number))
        return 0;
    return int(number);
}

} // namespace

CommandRequest::CommandRequest() : hostInfo(-1) {}

CommandRequest::CommandRequest(const QString &request, const QString &arguments,
                               const QString &testNote)
    : request(request), arguments(arguments), testNote(testNote), hostInfo(-1)
{
}

CommandRequest::~CommandRequest() = default;

CommandRequest CommandRequest::fromJson(const QJsonObject &item)
{
    static const QStringList required{
        QStringLiteral("requestType"), QStringLiteral("executionState"),
        QStringLiteral("timestamp"),   QStringLiteral("dateStart"),
        QStringLiteral("dateEnd"),     QStringLiteral("request"),
        QStringLiteral("period"),      QStringLiteral("testCode")};
    bool complete =
        item.contains(QStringLiteral("arguments")) || item.contains(QStringLiteral("parameters"));
    for (const QString &key : required)
        complete = complete && item.contains(key);
    if (!complete) {
        qDebug() << "Missing required fields";
        return CommandRequest();
    }

    CommandRequest read;
    read.testCode = QUuid::fromString(stringOf(item, QStringLiteral("testCode")));
    read.timestamp = dateTimeOf(item, QStringLiteral("timestamp"));
    read.dateStart = dateTimeOf(item, QStringLiteral("dateStart"));
    read.dateEnd = dateTimeOf(item, QStringLiteral("dateEnd"));
    read.executionState = stringOf(item, QStringLiteral("executionState"));
    read.requestType = stringOf(item, QStringLiteral("requestType"));
    read.request = stringOf(item, QStringLiteral("request"));
    read.arguments = stringOf(item, QStringLiteral("arguments"));
    read.parameters = item.value(QStringLiteral("parameters")).toObject();
    read.setTestNote(stringOf(item, QStringLiteral("requestTestNote")));
    read.period = periodOf(item);
    read.id = stringOf(item, QStringLiteral("id"));
    return read.isValid() ? read : CommandRequest();
}

bool CommandRequest::isValid() const
{
    static const QStringList states{ExecutionState::Requested, ExecutionState::Pending,
                                    ExecutionState::Acknowledged, ExecutionState::Cancelled,
                                    ExecutionState::Error};
    return (requestType == RequestType::Scheduled || requestType == RequestType::Immediate) &&
           states.contains(executionState) && timestamp.isValid() && dateStart.isValid() &&
           dateEnd.isValid() && !request.isEmpty() && period >= 0 && !id.isNull() &&
           dateEnd >= dateStart;
}

QString CommandRequest::description() const
{
    return arguments.isEmpty() ? request : request + QLatin1Char(' ') + arguments;
}
