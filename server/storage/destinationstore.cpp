#include "storage/destinationstore.h"

#include "storage/database.h"

namespace Cloud {

QVector<Destination> DestinationStore::forTenant(qint64 tenantId)
{
    QVector<Destination> destinations;
    QSqlQuery query;
    if (database.exec(query,
                      QStringLiteral("SELECT name, ip FROM destinations WHERE tenant_id = ?"
                                     " ORDER BY position"),
                      {tenantId}))
        while (query.next())
            destinations << Destination{query.value(0).toString(), query.value(1).toString()};
    return destinations;
}

bool DestinationStore::replace(qint64 tenantId, const QVector<Destination> &destinations)
{
    QSqlDatabase db = database.connection();
    db.transaction();
    QSqlQuery query;
    bool ok = database.exec(query, QStringLiteral("DELETE FROM destinations WHERE tenant_id = ?"),
                            {tenantId});
    for (int i = 0; ok && i < destinations.size(); ++i)
        ok = database.exec(query,
                           QStringLiteral("INSERT INTO destinations (tenant_id, position, name, ip)"
                                          " VALUES (?, ?, ?, ?)"),
                           {tenantId, i, destinations[i].name, destinations[i].ip});
    if (!ok || !db.commit()) {
        db.rollback();
        return false;
    }
    return true;
}

} // namespace Cloud
