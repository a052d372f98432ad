#include "storage/tenantstore.h"

#include "storage/database.h"

#include <QDateTime>

namespace Cloud {

namespace {
const QString columns = QStringLiteral("SELECT id, name, api_user, password_hash FROM tenants ");

Tenant tenantOf(const QSqlQuery &query)
{
    return Tenant{query.value(0).toLongLong(), query.value(1).toString(), query.value(2).toString(),
                  query.value(3).toString()};
}
} // namespace

qint64 TenantStore::create(const QString &name, const QString &apiUser, const QString &passwordHash)
{
    QSqlQuery query;
    if (!database.exec(query,
                       QStringLiteral("INSERT INTO tenants (name, api_user, password_hash,"
                                      " created_ms) VALUES (?, ?, ?, ?)"),
                       {name, apiUser, passwordHash, QDateTime::currentMSecsSinceEpoch()}))
        return 0;
    const auto tenant = byName(name);
    return tenant ? tenant->id : 0;
}

std::optional<Tenant> TenantStore::one(const QString &where, const QVariant &value)
{
    QSqlQuery query;
    if (!database.exec(query, columns + where, {value}) || !query.next())
        return std::nullopt;
    return tenantOf(query);
}

std::optional<Tenant> TenantStore::byUser(const QString &apiUser)
{
    return one(QStringLiteral("WHERE api_user = ?"), apiUser);
}

std::optional<Tenant> TenantStore::byId(qint64 id)
{
    return one(QStringLiteral("WHERE id = ?"), id);
}

std::optional<Tenant> TenantStore::byName(const QString &name)
{
    return one(QStringLiteral("WHERE name = ?"), name);
}

QVector<Tenant> TenantStore::all()
{
    QVector<Tenant> tenants;
    QSqlQuery query;
    if (database.exec(query, columns + QStringLiteral("ORDER BY name")))
        while (query.next())
            tenants << tenantOf(query);
    return tenants;
}

bool TenantStore::setPasswordHash(qint64 id, const QString &passwordHash)
{
    QSqlQuery query;
    return database.exec(query, QStringLiteral("UPDATE tenants SET password_hash = ? WHERE id = ?"),
                         {passwordHash, id}) &&
           query.numRowsAffected() == 1;
}

} // namespace Cloud
