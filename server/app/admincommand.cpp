#include "app/admincommand.h"

#include "auth/secrets.h"
#include "domain/orderrules.h"
#include "domain/systemcode.h"
#include "storage/stores.h"

#include <QDateTime>
#include <QHostAddress>
#include <QJsonObject>
#include <QUuid>

namespace Cloud {

namespace {
const QString actor = QStringLiteral("admin-command");
}

AdminCommand::AdminCommand(Stores &stores, QTextStream &out, QTextStream &err)
    : stores(stores), out(out), err(err)
{
}

QString AdminCommand::usage()
{
    return QStringLiteral(
        "qova-cloud admin (--data DIR | --database URL) COMMAND\n"
        "  create-admin NAME                  a first admin; prints its token once\n"
        "  add-operator NAME ROLE             ROLE: admin, operator or read-only; prints the "
        "token\n"
        "  add-tenant NAME API_USER [PASSWORD] prints the password for the probes' installer\n"
        "  tenant-password NAME               a new password for a tenant; prints it\n"
        "  tenants                            lists the tenants\n"
        "  destinations TENANT NAME=IP...     replaces a tenant's test destinations\n"
        "  killswitch engage|release killall|CODE\n"
        "  order CODE TYPE ARGUMENTS          an immediate test for one probe\n"
        "  probes [SEARCH]                    lists probes, or finds one by code, hash or words\n");
}

int AdminCommand::run(const QStringList &a)
{
    const QString command = a.value(0);
    if (command == QLatin1String("create-admin") && a.size() == 2)
        return createOperator(a[1], QStringLiteral("admin"));
    if (command == QLatin1String("add-operator") && a.size() == 3)
        return createOperator(a[1], a[2]);
    if (command == QLatin1String("add-tenant") && (a.size() == 3 || a.size() == 4))
        return addTenant(a[1], a[2], a.value(3));
    if (command == QLatin1String("tenant-password") && a.size() == 2)
        return tenantPassword(a[1]);
    if (command == QLatin1String("tenants") && a.size() == 1)
        return listTenants();
    if (command == QLatin1String("destinations") && a.size() >= 2)
        return destinations(a[1], a.mid(2));
    if (command == QLatin1String("killswitch") && a.size() == 3)
        return killSwitch(a[1], a[2]);
    if (command == QLatin1String("order") && a.size() >= 3)
        return order(a[1], a[2], a.mid(3).join(QLatin1Char(' ')));
    if (command == QLatin1String("probes") && a.size() <= 2)
        return listProbes(a.value(1));
    err << usage();
    return 2;
}

int AdminCommand::createOperator(const QString &name, const QString &role)
{
    if (!OperatorStore::isRole(role)) {
        err << "a role is admin, operator or read-only\n";
        return 2;
    }
    const QString token = QStringLiteral("qc_") + Secrets::randomText(32);
    if (stores.operators.create(name, role, Secrets::tokenHash(token.toUtf8())) == 0) {
        err << "the operator " << name << " exists already (or the database refused)\n";
        return 1;
    }
    stores.audit.record(
        actor, QStringLiteral("operator.create"),
        QJsonObject{{QStringLiteral("name"), name}, {QStringLiteral("role"), role}});
    out << token << "\n";
    return 0;
}

int AdminCommand::addTenant(const QString &name, const QString &user, const QString &given)
{
    const QString password = given.isEmpty() ? Secrets::randomText(24) : given;
    if (password.size() < 16) {
        err << "a password has at least 16 characters\n";
        return 2;
    }
    const qint64 id = stores.tenants.create(name, user, Secrets::hashPassword(password.toUtf8()));
    if (id == 0) {
        err << "the tenant name or user is taken (or the database refused)\n";
        return 1;
    }
    stores.audit.record(
        actor, QStringLiteral("tenant.create"),
        QJsonObject{{QStringLiteral("tenant"), id}, {QStringLiteral("name"), name}});
    out << "tenant " << id << " " << name << "\nclient_api_user=" << user
        << "\nclient_api_password=" << password << "\n";
    return 0;
}

int AdminCommand::tenantPassword(const QString &name)
{
    const auto tenant = stores.tenants.byName(name);
    if (!tenant) {
        err << "no tenant " << name << "\n";
        return 1;
    }
    const QString password = Secrets::randomText(24);
    if (!stores.tenants.setPasswordHash(tenant->id, Secrets::hashPassword(password.toUtf8())))
        return 1;
    stores.audit.record(actor, QStringLiteral("tenant.password"),
                        QJsonObject{{QStringLiteral("tenant"), tenant->id}});
    out << "client_api_password=" << password << "\n";
    return 0;
}

int AdminCommand::listTenants()
{
    for (const Tenant &tenant : stores.tenants.all())
        out << tenant.id << "\t" << tenant.name << "\t" << tenant.apiUser << "\n";
    return 0;
}

int AdminCommand::destinations(const QString &tenantName, const QStringList &pairs)
{
    const auto tenant = stores.tenants.byName(tenantName);
    if (!tenant) {
        err << "no tenant " << tenantName << "\n";
        return 1;
    }
    QVector<Destination> list;
    for (const QString &pair : pairs) {
        const int eq = pair.lastIndexOf(QLatin1Char('='));
        const QHostAddress address(pair.mid(eq + 1));
        if (eq <= 0 || address.isNull() || list.size() >= 32) {
            err << "a destination is NAME=ADDRESS, at most 32: " << pair << "\n";
            return 2;
        }
        list << Destination{pair.left(eq), address.toString()};
    }
    if (!stores.destinations.replace(tenant->id, list))
        return 1;
    stores.audit.record(actor, QStringLiteral("destinations.replace"),
                        QJsonObject{{QStringLiteral("tenant"), tenant->id},
                                    {QStringLiteral("count"), list.size()}});
    return 0;
}

int AdminCommand::killSwitch(const QString &action, const QString &scopeText)
{
    QString scope = scopeText;
    if (scope != QLatin1String("killall")) {
        const auto code = canonicalSystemCode(scopeText);
        if (!code) {
            err << "a kill switch is killall or a system code\n";
            return 2;
        }
        scope = *code;
    }
    bool ok;
    if (action == QLatin1String("engage"))
        ok = stores.killSwitches.engage(scope, actor, QDateTime::currentMSecsSinceEpoch());
    else if (action == QLatin1String("release"))
        ok = stores.killSwitches.release(scope) || true;
    else {
        err << usage();
        return 2;
    }
    if (!ok)
        return 1;
    stores.audit.record(actor, QStringLiteral("killswitch.") + action,
                        QJsonObject{{QStringLiteral("scope"), scope}});
    return 0;
}

int AdminCommand::order(const QString &probeText, const QString &type, const QString &arguments)
{
    const auto code = canonicalSystemCode(probeText);
    const auto probe = code ? stores.probes.find(*code) : std::nullopt;
    if (!probe) {
        err << "no probe " << probeText << "\n";
        return 1;
    }
    const qint64 now = QDateTime::currentMSecsSinceEpoch();
    Order order;
    order.id = QUuid::createUuid().toString(QUuid::WithoutBraces);
    order.testCode = QUuid::createUuid().toString(QUuid::WithoutBraces);
    order.probeCode = probe->code;
    order.tenantId = probe->tenantId;
    order.requestType = QStringLiteral("IMMEDIATE");
    order.request = type;
    order.arguments = arguments;
    order.createdMs = order.stateMs = now;
    order.dateStartMs = now / 1000 * 1000 - 1000;
    order.dateEndMs = now + 24 * 3600 * 1000;
    order.createdBy = actor;
    const QString refusal = OrderRules::refusal(order);
    if (!refusal.isEmpty()) {
        err << refusal << "\n";
        return 2;
    }
    if (!stores.orders.create(order))
        return 1;
    stores.audit.record(actor, QStringLiteral("order.create"),
                        QJsonObject{{QStringLiteral("order"), order.id},
                                    {QStringLiteral("probe"), order.probeCode}});
    out << order.id << "\n";
    return 0;
}

int AdminCommand::listProbes(const QString &search)
{
    ProbeFilter filter;
    filter.search = search;
    filter.limit = 1000;
    for (const Probe &probe : stores.probes.list(filter))
        out << probe.code << "\t" << probe.tenantName << "\t" << probe.hashText << "\t"
            << probe.words << "\t"
            << QDateTime::fromMSecsSinceEpoch(probe.lastSeenMs, Qt::UTC).toString(Qt::ISODate)
            << "\n";
    return 0;
}

} // namespace Cloud
