#pragma once

#include "api/requesttarget.h"
#include "http/httpservice.h"
#include "storage/operatorstore.h"

#include <QJsonObject>
#include <QString>

namespace Cloud {

class KillSwitchCache;
class LoginThrottle;
class OperatorSessions;
class ProbeCharts;
class ProbeReadiness;
class TenantAuthenticator;
struct Stores;

// The provider's own API under /api/v1: probes, orders, destinations, kill
// switches, results and readiness, for the dashboard and for scripts. Every
// request carries an operator's bearer token; what it may do follows from
// the operator's role, checked here in one place before any handler runs,
// and every change is written to the audit log with who and when. The
// dashboard's browsers come with a session cookie instead; a change made
// with one needs the session's CSRF token as well.
class OperatorApi
{
public:
    OperatorApi(Stores &stores, KillSwitchCache &killSwitches, TenantAuthenticator &tenantLogins,
                ProbeReadiness &readiness, LoginThrottle &throttle, OperatorSessions &sessions,
                ProbeCharts &charts);

    bool serves(const RequestTarget &target) const;
    HttpResponse handle(const HttpRequest &request, const RequestTarget &target,
                        const HttpPeer &peer);

private:
    enum class Need { Read, Operate, Administer };

    HttpResponse route(const HttpRequest &request, const RequestTarget &target,
                       const Operator &who);
    static Need needOf(const HttpRequest &request, const RequestTarget &target);

    HttpResponse probes(const RequestTarget &target);
    HttpResponse probe(const QString &code);
    HttpResponse readinessOf(const QString &code);
    HttpResponse chartOf(const QString &code, const QString &index, const RequestTarget &target);
    HttpResponse results(const RequestTarget &target);
    HttpResponse orders(const RequestTarget &target);
    HttpResponse order(const QString &id);
    HttpResponse placeOrder(const QJsonObject &body, const Operator &who);
    HttpResponse cancelOrder(const QString &id, const Operator &who);
    HttpResponse tenants();
    HttpResponse createTenant(const QJsonObject &body, const Operator &who);
    HttpResponse newTenantPassword(const QString &id, const Operator &who);
    HttpResponse destinations(const QString &tenantId);
    HttpResponse replaceDestinations(const QString &tenantId, const QJsonObject &body,
                                     const Operator &who);
    HttpResponse killSwitchList();
    HttpResponse setKillSwitch(const QString &scope, bool engage, const Operator &who);
    HttpResponse operators();
    HttpResponse createOperator(const QJsonObject &body, const Operator &who);
    HttpResponse auditLog(const RequestTarget &target);

    Stores &stores;
    KillSwitchCache &killSwitches;
    TenantAuthenticator &tenantLogins;
    ProbeReadiness &readiness;
    LoginThrottle &throttle;
    OperatorSessions &sessions;
    ProbeCharts &charts;
};

} // namespace Cloud
