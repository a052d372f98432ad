#include "storage/prequalstore.h"

#include "storage/database.h"

namespace Cloud {

bool PrequalStore::create(const QString &id, const QString &probeCode, const QString &address,
                          qint64 nowMs)
{
    QSqlQuery query;
    return database.exec(query,
                         QStringLiteral("INSERT INTO prequals (id, probe_code, created_ms, address)"
                                        " VALUES (?, ?, ?, ?)"),
                         {id, probeCode, nowMs, address});
}

int PrequalStore::countFor(const QString &probeCode)
{
    QSqlQuery query;
    if (!database.exec(query, QStringLiteral("SELECT COUNT(*) FROM prequals WHERE probe_code = ?"),
                       {probeCode}) ||
        !query.next())
        return 0;
    return query.value(0).toInt();
}

} // namespace Cloud
