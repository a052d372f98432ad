#include "storage/orderstore.h"

#include "storage/database.h"

#include <QJsonDocument>

namespace Cloud {

namespace {

const QString columns = QStringLiteral(
    "SELECT id, test_code, probe_code, tenant_id, request_type, request, arguments, parameters,"
    " note, period, created_ms, date_start_ms, date_end_ms, state, state_ms, cancelled_ms,"
    " created_by, is_open FROM orders ");

Order orderOf(const QSqlQuery &query)
{
    Order order;
    order.id = query.value(0).toString();
    order.testCode = query.value(1).toString();
    order.probeCode = query.value(2).toString();
    order.tenantId = query.value(3).toLongLong();
    order.requestType = query.value(4).toString();
    order.request = query.value(5).toString();
    if (!query.value(6).isNull())
        order.arguments = query.value(6).toString();
    if (!query.value(7).isNull())
        order.parameters = QJsonDocument::fromJson(query.value(7).toString().toUtf8()).object();
    order.note = query.value(8).toString();
    order.period = query.value(9).toInt();
    order.createdMs = query.value(10).toLongLong();
    order.dateStartMs = query.value(11).toLongLong();
    order.dateEndMs = query.value(12).toLongLong();
    order.state = query.value(13).toString();
    order.stateMs = query.value(14).toLongLong();
    if (!query.value(15).isNull())
        order.cancelledMs = query.value(15).toLongLong();
    order.createdBy = query.value(16).toString();
    order.open = query.value(17).toInt() != 0;
    return order;
}

QVariant nullableText(const std::optional<QString> &text)
{
    return text ? QVariant(*text) : QVariant();
}

} // namespace

bool OrderStore::create(const Order &order)
{
    QSqlDatabase db = database.connection();
    db.transaction();
    QSqlQuery query;
    const QVariant parameters =
        order.parameters ? QVariant(QString::fromUtf8(
                               QJsonDocument(*order.parameters).toJson(QJsonDocument::Compact)))
                         : QVariant();
    const bool ok =
        database.exec(query,
                      QStringLiteral("INSERT INTO orders (id, test_code, probe_code, tenant_id,"
                                     " request_type, request, arguments, parameters, note, period,"
                                     " created_ms, date_start_ms, date_end_ms, state, state_ms,"
                                     " created_by, is_open)"
                                     " VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, 1)"),
                      {order.id, order.testCode, order.probeCode, order.tenantId, order.requestType,
                       order.request, nullableText(order.arguments), parameters, order.note,
                       order.period, order.createdMs, order.dateStartMs, order.dateEndMs,
                       order.state, order.createdMs, order.createdBy}) &&
        addState(order.id, order.state, order.createdMs, QString()) &&
        notifyOpened(order.probeCode);
    if (!ok || !db.commit()) {
        db.rollback();
        return false;
    }
    if (opened)
        opened(order.probeCode);
    return true;
}

std::optional<Order> OrderStore::find(const QString &id)
{
    QSqlQuery query;
    if (!database.exec(query, columns + QStringLiteral("WHERE id = ?"), {id}) || !query.next())
        return std::nullopt;
    return orderOf(query);
}

QVector<Order> OrderStore::openFor(const QString &probeCode, int limit, bool *ok)
{
    QVector<Order> orders;
    QSqlQuery query;
    const bool read = database.exec(query,
                                    columns + QStringLiteral("WHERE probe_code = ? AND is_open = 1"
                                                             " ORDER BY created_ms, id LIMIT ?"),
                                    {probeCode, limit});
    if (ok)
        *ok = read;
    if (read)
        while (query.next())
            orders << orderOf(query);
    return orders;
}

QVector<Order> OrderStore::list(const OrderFilter &filter)
{
    QStringList conditions{QStringLiteral("created_ms >= ?")};
    QVariantList values{filter.sinceMs};
    if (!filter.probeCode.isEmpty()) {
        conditions << QStringLiteral("probe_code = ?");
        values << filter.probeCode;
    }
    if (filter.tenantId) {
        conditions << QStringLiteral("tenant_id = ?");
        values << *filter.tenantId;
    }
    if (filter.openOnly)
        conditions << QStringLiteral("is_open = 1");
    QSqlQuery query(database.connection());
    query.prepare(columns + QStringLiteral("WHERE ") + conditions.join(QStringLiteral(" AND ")) +
                  QStringLiteral(" ORDER BY created_ms DESC, id LIMIT ?"));
    for (const QVariant &value : values)
        query.addBindValue(value);
    query.addBindValue(qBound(1, filter.limit, 10000));
    QVector<Order> orders;
    if (query.exec())
        while (query.next())
            orders << orderOf(query);
    return orders;
}

bool OrderStore::update(const Order &order, const QString &acknowledgedState,
                        const QString &address)
{
    QSqlDatabase db = database.connection();
    db.transaction();
    QSqlQuery query;
    const bool ok =
        database.exec(query,
                      QStringLiteral("UPDATE orders SET state = ?, state_ms = ?, cancelled_ms = ?,"
                                     " is_open = ? WHERE id = ?"),
                      {order.state, order.stateMs,
                       order.cancelledMs ? QVariant(*order.cancelledMs) : QVariant(),
                       order.open ? 1 : 0, order.id}) &&
        (acknowledgedState.isEmpty() ||
         addState(order.id, acknowledgedState, order.stateMs, address)) &&
        (!order.open || notifyOpened(order.probeCode));
    if (!ok || !db.commit()) {
        db.rollback();
        return false;
    }
    if (order.open && opened)
        opened(order.probeCode);
    return true;
}

bool OrderStore::notifyOpened(const QString &probeCode)
{
    if (!database.isPostgreSQL())
        return true;
    QSqlQuery query;
    return database.exec(query, QStringLiteral("SELECT pg_notify(?, ?)"),
                         {notificationChannel(), probeCode});
}

std::optional<QSet<QString>> OrderStore::probesWithOpenOrders()
{
    QSqlQuery query;
    if (!database.exec(query,
                       QStringLiteral("SELECT DISTINCT probe_code FROM orders WHERE is_open = 1")))
        return std::nullopt;
    QSet<QString> codes;
    while (query.next())
        codes.insert(query.value(0).toString());
    return codes;
}

void OrderStore::setOpenedListener(std::function<void(const QString &)> listener)
{
    opened = std::move(listener);
}

bool OrderStore::close(const QString &id)
{
    QSqlQuery query;
    return database.exec(query, QStringLiteral("UPDATE orders SET is_open = 0 WHERE id = ?"), {id});
}

bool OrderStore::addState(const QString &id, const QString &state, qint64 atMs,
                          const QString &address)
{
    QSqlQuery query;
    return database.exec(query,
                         QStringLiteral("INSERT INTO execution_states (order_id, state, at_ms,"
                                        " address) VALUES (?, ?, ?, ?)"),
                         {id, state, atMs, address});
}

QVector<ExecutionState> OrderStore::states(const QString &id)
{
    QVector<ExecutionState> states;
    QSqlQuery query;
    if (database.exec(query,
                      QStringLiteral("SELECT state, at_ms, address FROM execution_states"
                                     " WHERE order_id = ? ORDER BY at_ms, id"),
                      {id}))
        while (query.next())
            states << ExecutionState{query.value(0).toString(), query.value(1).toLongLong(),
                                     query.value(2).toString()};
    return states;
}

} // namespace Cloud
