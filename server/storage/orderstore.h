#pragma once

#include "domain/order.h"

#include <QString>
#include <QVector>

#include <optional>

namespace Cloud {

class Database;

struct ExecutionState
{
    QString state;
    qint64 atMs = 0;
    QString address;
};

struct OrderFilter
{
    QString probeCode;
    std::optional<qint64> tenantId;
    bool openOnly = false;
    qint64 sinceMs = 0;
    int limit = 200;
};

class OrderStore
{
public:
    explicit OrderStore(Database &database) : database(database) {}

    bool create(const Order &order);
    std::optional<Order> find(const QString &id);
    // The orders the probe still has to hear of, oldest first.
    QVector<Order> openFor(const QString &probeCode, int limit);
    QVector<Order> list(const OrderFilter &filter);
    // Stores the order's new standing and the acknowledgement that caused it.
    bool update(const Order &order, const QString &acknowledgedState, const QString &address);
    bool close(const QString &id);
    QVector<ExecutionState> states(const QString &id);

private:
    bool addState(const QString &id, const QString &state, qint64 atMs, const QString &address);

    Database &database;
};

} // namespace Cloud
