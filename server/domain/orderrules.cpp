#include "domain/orderrules.h"

#include "domain/printabletext.h"
#include "domain/testcatalogue.h"

#include <QDateTime>
#include <QJsonDocument>
#include <QRegularExpression>

namespace Cloud {

namespace OrderRules {

namespace {

QString isoTime(qint64 ms)
{
    return QDateTime::fromMSecsSinceEpoch(ms, Qt::UTC).toString(Qt::ISODate);
}

bool isNumberIn(const QString &text, int low, int high)
{
    bool ok = false;
    const int value = text.toInt(&ok);
    return ok && value >= low && value <= high;
}

// The argument string as the probe reads it: a host, and for some types a
// port or a count as the second word.
QString argumentRefusal(const QString &type, const QString &arguments)
{
    const QStringList words = arguments.split(QLatin1Char(' '), Qt::SkipEmptyParts);
    if (type == QLatin1String("TST_NETINFO") || type == QLatin1String("TST_DNS"))
        return QString();
    if (words.isEmpty())
        return QStringLiteral("the test needs a destination host");
    static const QRegularExpression host(QStringLiteral("^[A-Za-z0-9._:-]{1,253}$"));
    if (!host.match(words.first()).hasMatch())
        return QStringLiteral("the destination is not a host name or address");
    if (type == QLatin1String("TST_TCP") && (words.size() != 2 || !isNumberIn(words[1], 1, 65535)))
        return QStringLiteral("a TCP test needs a host and a port (1 to 65535)");
    if (type == QLatin1String("TST_UDPSTREAM") &&
        (words.size() != 2 || !isNumberIn(words[1], 1, 25)))
        return QStringLiteral("a UDP stream test needs a host and a call count (1 to 25)");
    if (type == QLatin1String("TST_UDPPING") && words.size() == 2 &&
        !isNumberIn(words[1], 1, 65535))
        return QStringLiteral("the UDP ping port must be 1 to 65535");
    if (words.size() > 2 ||
        (words.size() == 2 && type != QLatin1String("TST_TCP") &&
         type != QLatin1String("TST_UDPSTREAM") && type != QLatin1String("TST_UDPPING")))
        return QStringLiteral("too many words in the arguments");
    return QString();
}

} // namespace

bool isExecutionState(const QString &state)
{
    return state == QLatin1String("REQUESTED") || state == QLatin1String("PENDING") ||
           state == QLatin1String("ACKNOWLEDGED") || state == QLatin1String("CANCELLED") ||
           state == QLatin1String("ERROR");
}

QJsonObject pollItem(const Order &order)
{
    QJsonObject item{
        {QStringLiteral("id"), order.id},
        {QStringLiteral("testCode"), order.testCode},
        {QStringLiteral("requestType"), order.requestType},
        {QStringLiteral("executionState"), order.state},
        {QStringLiteral("timestamp"), isoTime(order.createdMs)},
        {QStringLiteral("dateStart"), isoTime(order.dateStartMs)},
        {QStringLiteral("dateEnd"), isoTime(order.dateEndMs)},
        {QStringLiteral("request"), order.request},
        {QStringLiteral("period"), order.period},
    };
    if (order.arguments)
        item.insert(QStringLiteral("arguments"), *order.arguments);
    if (order.parameters)
        item.insert(QStringLiteral("parameters"), *order.parameters);
    if (!order.note.isEmpty())
        item.insert(QStringLiteral("requestTestNote"), order.note);
    return item;
}

bool stillListed(const Order &order, qint64 nowMs)
{
    if (!order.open)
        return false;
    const bool unclaimedImmediate = order.requestType == QLatin1String("IMMEDIATE") &&
                                    order.state == QLatin1String("REQUESTED") && !order.cancelledMs;
    return !(unclaimedImmediate && order.dateEndMs < nowMs);
}

Order acknowledged(Order order, const QString &state, qint64 nowMs)
{
    order.stateMs = nowMs;
    if (order.cancelledMs) {
        // A probe that scheduled the order before it heard of the cancel
        // still has it on a timer: keep telling it until it stops.
        order.open = state == QLatin1String("PENDING");
        return order;
    }
    order.state = state;
    const bool repeating = order.requestType == QLatin1String("SCHEDULED") && order.period > 0;
    // A repeating order stays listed while it runs: the probe drops a
    // scheduled command its poll no longer returns.
    order.open = repeating && state == QLatin1String("PENDING");
    return order;
}

QString refusal(const Order &order)
{
    if (!TestCatalogue::isTypeCode(order.request))
        return QStringLiteral("unknown test type: ") + order.request;
    if (order.requestType != QLatin1String("IMMEDIATE") &&
        order.requestType != QLatin1String("SCHEDULED"))
        return QStringLiteral("requestType must be IMMEDIATE or SCHEDULED");
    if (!order.arguments && !order.parameters)
        return QStringLiteral("an order needs arguments or parameters");
    if (order.arguments) {
        if (order.arguments->size() > 1024 || PrintableText::hasControlCharacters(*order.arguments))
            return QStringLiteral("arguments must be at most 1024 printable characters");
        const QString reason = argumentRefusal(order.request, *order.arguments);
        if (!reason.isEmpty())
            return reason;
    }
    if (order.parameters &&
        QJsonDocument(*order.parameters).toJson(QJsonDocument::Compact).size() > 1024)
        return QStringLiteral("parameters must be at most 1 KiB of JSON");
    if (order.note.size() > 256 || PrintableText::hasControlCharacters(order.note))
        return QStringLiteral("the note must be at most 256 printable characters");
    if (order.period < 0 || (order.period > 0 && order.period < 30))
        return QStringLiteral("the period is 0 (once) or at least 30 seconds");
    if (order.period > 0 && order.requestType != QLatin1String("SCHEDULED"))
        return QStringLiteral("only a SCHEDULED order repeats");
    if (order.dateEndMs < order.dateStartMs)
        return QStringLiteral("dateEnd is before dateStart");
    return QString();
}

} // namespace OrderRules

} // namespace Cloud
