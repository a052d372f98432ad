#pragma once

#include <QString>
#include <QVector>

namespace Cloud {

class Database;

// A test destination as the probe's targets list names it.
struct Destination
{
    QString name;
    QString ip;
};

class DestinationStore
{
public:
    explicit DestinationStore(Database &database) : database(database) {}

    QVector<Destination> forTenant(qint64 tenantId);
    // Replaces the tenant's whole list, in this order.
    bool replace(qint64 tenantId, const QVector<Destination> &destinations);

private:
    Database &database;
};

} // namespace Cloud
