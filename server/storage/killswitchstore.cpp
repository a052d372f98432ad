#include "storage/killswitchstore.h"

#include "storage/database.h"

namespace Cloud {

bool KillSwitchStore::engage(const QString &scope, const QString &by, qint64 nowMs)
{
    QSqlQuery query;
    if (!database.exec(query,
                       QStringLiteral("INSERT INTO kill_switches (scope, engaged_ms, engaged_by)"
                                      " VALUES (?, ?, ?) ON CONFLICT (scope) DO NOTHING"),
                       {scope, nowMs, by}))
        return false;
    announce(scope);
    return true;
}

bool KillSwitchStore::release(const QString &scope)
{
    QSqlQuery query;
    if (!database.exec(query, QStringLiteral("DELETE FROM kill_switches WHERE scope = ?"),
                       {scope}) ||
        query.numRowsAffected() == 0)
        return false;
    announce(scope);
    return true;
}

void KillSwitchStore::announce(const QString &scope)
{
    // After the commit (the statement above ran on its own), so that an
    // instance that rereads on the news finds the change. A lost notice
    // costs only the time until the others' next periodic read.
    if (!database.isPostgreSQL())
        return;
    QSqlQuery query;
    database.exec(query, QStringLiteral("SELECT pg_notify(?, ?)"), {notificationChannel(), scope});
}

std::optional<QVector<KillSwitch>> KillSwitchStore::all()
{
    QVector<KillSwitch> switches;
    QSqlQuery query;
    if (!database.exec(query, QStringLiteral("SELECT scope, engaged_ms, engaged_by"
                                             " FROM kill_switches ORDER BY scope")))
        return std::nullopt;
    while (query.next())
        switches << KillSwitch{query.value(0).toString(), query.value(1).toLongLong(),
                               query.value(2).toString()};
    return switches;
}

} // namespace Cloud
