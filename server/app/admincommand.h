#pragma once

#include <QStringList>
#include <QTextStream>

namespace Cloud {

struct Stores;

// The common operations from a terminal, on the server's own database:
// the first admin token, tenants and their passwords, operators,
// destinations, kill switches and a quick order. Each change goes to the
// audit log as made by "admin-command".
class AdminCommand
{
public:
    AdminCommand(Stores &stores, QTextStream &out, QTextStream &err);

    // Arguments after "admin" and the database options; answers the exit
    // status.
    int run(const QStringList &arguments);
    static QString usage();

private:
    int createOperator(const QString &name, const QString &role);
    int addTenant(const QString &name, const QString &user, const QString &password);
    int tenantPassword(const QString &name);
    int destinations(const QString &tenant, const QStringList &pairs);
    int killSwitch(const QString &action, const QString &scope);
    int order(const QString &probe, const QString &type, const QString &arguments);
    int listProbes(const QString &search);
    int listTenants();

    Stores &stores;
    QTextStream &out;
    QTextStream &err;
};

} // namespace Cloud
