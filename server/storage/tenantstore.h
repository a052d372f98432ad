#pragma once

#include <QString>
#include <QVariant>
#include <QVector>

#include <optional>

namespace Cloud {

class Database;

// One of the provider's customers, with the HTTP credentials its probes'
// installers write (the password only as its Argon2id hash).
struct Tenant
{
    qint64 id = 0;
    QString name;
    QString apiUser;
    QString passwordHash;
};

class TenantStore
{
public:
    explicit TenantStore(Database &database) : database(database) {}

    // 0 when the name or the user is taken or the database refuses.
    qint64 create(const QString &name, const QString &apiUser, const QString &passwordHash);
    std::optional<Tenant> byUser(const QString &apiUser);
    std::optional<Tenant> byId(qint64 id);
    std::optional<Tenant> byName(const QString &name);
    QVector<Tenant> all();
    bool setPasswordHash(qint64 id, const QString &passwordHash);

private:
    std::optional<Tenant> one(const QString &where, const QVariant &value);

    Database &database;
};

} // namespace Cloud
