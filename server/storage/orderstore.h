#pragma once

#include "domain/order.h"

#include <QSet>
#include <QString>
#include <QVector>

#include <functional>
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
    // The orders the probe still has to hear of, oldest first; ok tells an
    // empty answer from a failed read.
    QVector<Order> openFor(const QString &probeCode, int limit, bool *ok = nullptr);
    QVector<Order> list(const OrderFilter &filter);
    // Stores the order's new standing and the acknowledgement that caused it.
    bool update(const Order &order, const QString &acknowledgedState, const QString &address);
    bool close(const QString &id);
    QVector<ExecutionState> states(const QString &id);
    // Every probe with an open order; empty when the database cannot be read.
    std::optional<QSet<QString>> probesWithOpenOrders();

    // Told, after the commit, of a probe that has an order to hear of. On
    // PostgreSQL the same news goes to every instance on this channel.
    void setOpenedListener(std::function<void(const QString &probeCode)> listener);
    static QString notificationChannel() { return QStringLiteral("qova_orders"); }

private:
    bool addState(const QString &id, const QString &state, qint64 atMs, const QString &address);
    // Inside the writing transaction: PostgreSQL delivers it at the commit.
    bool notifyOpened(const QString &probeCode);

    Database &database;
    std::function<void(const QString &)> opened;
};

} // namespace Cloud
