#include "api/representations.h"

#include "domain/orderrules.h"

#include <QDateTime>
#include <QJsonDocument>

namespace Cloud {

namespace Representations {

namespace {

QByteArray csvCell(QString text)
{
    if (!text.isEmpty() && QStringLiteral("=+-@\t\r").contains(text.front()))
        text.prepend(QLatin1Char('\''));
    text.replace(QLatin1String("\""), QLatin1String("\"\""));
    return '"' + text.toUtf8() + '"';
}

QString presenceOf(qint64 lastSeenMs, qint64 nowMs)
{
    const qint64 silent = nowMs - lastSeenMs;
    if (silent > silentAfterMs)
        return QStringLiteral("silent");
    if (silent > lateAfterMs)
        return QStringLiteral("late");
    return QStringLiteral("recent");
}

} // namespace

QString isoTime(qint64 ms)
{
    return QDateTime::fromMSecsSinceEpoch(ms, Qt::UTC).toString(Qt::ISODateWithMs);
}

std::optional<qint64> timeOf(const QString &text)
{
    bool number = false;
    const qint64 ms = text.toLongLong(&number);
    if (number)
        return ms;
    const QDateTime time = QDateTime::fromString(text, Qt::ISODateWithMs);
    if (!time.isValid())
        return std::nullopt;
    return time.toMSecsSinceEpoch();
}

QJsonObject probe(const Probe &probe, qint64 nowMs)
{
    return QJsonObject{
        {QStringLiteral("code"), probe.code},
        {QStringLiteral("tenant"), QJsonObject{{QStringLiteral("id"), probe.tenantId},
                                               {QStringLiteral("name"), probe.tenantName}}},
        {QStringLiteral("firstSeen"), isoTime(probe.firstSeenMs)},
        {QStringLiteral("lastSeen"), isoTime(probe.lastSeenMs)},
        {QStringLiteral("presence"), presenceOf(probe.lastSeenMs, nowMs)},
        {QStringLiteral("lastAddress"), probe.lastAddress},
        {QStringLiteral("version"), probe.version},
        {QStringLiteral("os"), probe.os},
        {QStringLiteral("hash"), probe.hashText},
        {QStringLiteral("words"), probe.words},
        {QStringLiteral("tags"), probe.tags},
        {QStringLiteral("site"), probe.testNote},
        // As the server's refresher last worked it out; the readiness
        // resource has it as of now.
        {QStringLiteral("verdict"), ProbeStore::levelOfRank(probe.worstRank)},
    };
}

QJsonObject order(const Order &order, qint64 nowMs)
{
    QJsonObject json{
        {QStringLiteral("id"), order.id},
        {QStringLiteral("testCode"), order.testCode},
        {QStringLiteral("probe"), order.probeCode},
        {QStringLiteral("tenantId"), order.tenantId},
        {QStringLiteral("requestType"), order.requestType},
        {QStringLiteral("request"), order.request},
        {QStringLiteral("note"), order.note},
        {QStringLiteral("period"), order.period},
        {QStringLiteral("created"), isoTime(order.createdMs)},
        {QStringLiteral("createdBy"), order.createdBy},
        {QStringLiteral("dateStart"), isoTime(order.dateStartMs)},
        {QStringLiteral("dateEnd"), isoTime(order.dateEndMs)},
        {QStringLiteral("executionState"), order.state},
        {QStringLiteral("stateTime"), isoTime(order.stateMs)},
        {QStringLiteral("open"), OrderRules::stillListed(order, nowMs)},
        {QStringLiteral("expired"), order.state == QLatin1String("REQUESTED") &&
                                        !order.cancelledMs &&
                                        !OrderRules::stillListed(order, nowMs)},
    };
    if (order.arguments)
        json.insert(QStringLiteral("arguments"), *order.arguments);
    if (order.parameters)
        json.insert(QStringLiteral("parameters"), *order.parameters);
    if (order.cancelledMs)
        json.insert(QStringLiteral("cancelled"), isoTime(*order.cancelledMs));
    return json;
}

QJsonObject executionState(const ExecutionState &state)
{
    return QJsonObject{{QStringLiteral("executionState"), state.state},
                       {QStringLiteral("time"), isoTime(state.atMs)},
                       {QStringLiteral("address"), state.address}};
}

QJsonObject result(const StoredResult &result)
{
    return QJsonObject{
        {QStringLiteral("id"), result.id},
        {QStringLiteral("probe"), result.probeCode},
        {QStringLiteral("type"), result.resultName},
        {QStringLiteral("received"), isoTime(result.receivedMs)},
        {QStringLiteral("testCode"), result.testCode},
        {QStringLiteral("document"), QJsonDocument::fromJson(result.document).object()},
    };
}

QByteArray resultsCsv(const QVector<StoredResult> &results)
{
    QByteArray csv = "received,probe,type,test_code,document\r\n";
    for (const StoredResult &row : results) {
        const QByteArray compact =
            QJsonDocument::fromJson(row.document).toJson(QJsonDocument::Compact);
        csv += csvCell(isoTime(row.receivedMs)) + ',' + csvCell(row.probeCode) + ',' +
               csvCell(row.resultName) + ',' + csvCell(row.testCode) + ',' +
               csvCell(QString::fromUtf8(compact)) + "\r\n";
    }
    return csv;
}

} // namespace Representations

} // namespace Cloud
