#include "api/operatorapi.h"

#include "api/killswitchcache.h"
#include "api/probecharts.h"
#include "api/probereadiness.h"
#include "api/replies.h"
#include "api/representations.h"
#include "auth/loginthrottle.h"
#include "auth/operatorsessions.h"
#include "auth/secrets.h"
#include "auth/tenantauthenticator.h"
#include "domain/orderrules.h"
#include "domain/printabletext.h"
#include "domain/systemcode.h"
#include "domain/testcatalogue.h"
#include "storage/stores.h"

#include <QDateTime>
#include <QHostAddress>
#include <QJsonArray>
#include <QJsonDocument>
#include <QRegularExpression>
#include <QUuid>

namespace Cloud {

namespace http = boost::beast::http;

namespace {

constexpr qint64 dayMs = 24 * 3600 * 1000;

HttpResponse badRequest(const QString &why)
{
    return Replies::problem(http::status::bad_request, why);
}

HttpResponse notFound()
{
    return Replies::problem(http::status::not_found, QStringLiteral("not found"));
}

HttpResponse unavailable()
{
    return Replies::problem(http::status::service_unavailable,
                            QStringLiteral("the database is not available"));
}

int limitOf(const RequestTarget &target, int fallback, int most)
{
    bool ok = false;
    const int limit = target.queryValue(QStringLiteral("limit")).toInt(&ok);
    return ok ? qBound(1, limit, most) : fallback;
}

std::optional<QString> bearerToken(const HttpRequest &request)
{
    const auto field = request.find(http::field::authorization);
    if (field == request.end())
        return std::nullopt;
    const QString value = QString::fromStdString(std::string(field->value()));
    if (!value.startsWith(QLatin1String("Bearer "), Qt::CaseInsensitive) || value.size() > 256)
        return std::nullopt;
    return value.mid(7).trimmed();
}

} // namespace

OperatorApi::OperatorApi(Stores &stores, KillSwitchCache &killSwitches,
                         TenantAuthenticator &tenantLogins, ProbeReadiness &readiness,
                         LoginThrottle &throttle, OperatorSessions &sessions, ProbeCharts &charts)
    : stores(stores), killSwitches(killSwitches), tenantLogins(tenantLogins), readiness(readiness),
      throttle(throttle), sessions(sessions), charts(charts)
{
}

bool OperatorApi::serves(const RequestTarget &target) const
{
    return target.segments.size() >= 2 && target.segments[0] == QLatin1String("api") &&
           target.segments[1] == QLatin1String("v1");
}

OperatorApi::Need OperatorApi::needOf(const HttpRequest &request, const RequestTarget &target)
{
    if (request.method() == http::verb::get || request.method() == http::verb::head) {
        const bool secretish =
            target.is({"api", "v1", "audit"}) || target.is({"api", "v1", "operators"});
        return secretish ? Need::Administer : Need::Read;
    }
    // Operators order and cancel tests and silence one probe; everything
    // that changes a tenant, the fleet or the accounts is for admins.
    if (target.is({"api", "v1", "orders"}) || target.is({"api", "v1", "orders", "*", "cancel"}))
        return Need::Operate;
    if (target.is({"api", "v1", "killswitches", "*"}) && target.segments[3] != "killall")
        return Need::Operate;
    return Need::Administer;
}

HttpResponse OperatorApi::handle(const HttpRequest &request, const RequestTarget &target,
                                 const HttpPeer &peer)
{
    if (!peer.secure)
        return Replies::problem(http::status::forbidden, QStringLiteral("HTTPS only"));
    const std::string address = peer.address;
    if (throttle.isBlocked(address))
        return Replies::problem(http::status::too_many_requests,
                                QStringLiteral("too many failed logins from this address"));
    const auto token = bearerToken(request);
    std::optional<Operator> who =
        token ? stores.operators.byTokenHash(Secrets::tokenHash(token->toUtf8())) : std::nullopt;
    bool signedIn = false;
    if (!token) {
        if (const auto session = sessions.of(request, QDateTime::currentMSecsSinceEpoch())) {
            // A page of another site can make the browser send the cookie, but
            // cannot read the token that the dashboard's own pages hold.
            const bool reads =
                request.method() == http::verb::get || request.method() == http::verb::head;
            if (!reads && !OperatorSessions::csrfHolds(request, *session))
                return Replies::problem(http::status::forbidden,
                                        QStringLiteral("the CSRF token is missing or wrong"));
            who = session->who;
            signedIn = true;
        }
    }
    if (!who || who->disabled) {
        // An expired sign-in is no guess: a dashboard left open would
        // otherwise shut its whole office out.
        if (!signedIn && !OperatorSessions::cookieValue(request, OperatorSessions::cookieName))
            throttle.recordFailure(address);
        HttpResponse response =
            Replies::problem(http::status::unauthorized, QStringLiteral("a valid token is needed"));
        response.set(http::field::www_authenticate, "Bearer realm=\"qova-cloud\"");
        return response;
    }
    const Need need = needOf(request, target);
    const bool allowed = who->role == QLatin1String("admin") ||
                         (who->role == QLatin1String("operator") && need != Need::Administer) ||
                         (who->role == QLatin1String("read-only") && need == Need::Read);
    if (!allowed)
        return Replies::problem(http::status::forbidden,
                                QStringLiteral("the role %1 may not do this").arg(who->role));
    return route(request, target, *who);
}

HttpResponse OperatorApi::route(const HttpRequest &request, const RequestTarget &target,
                                const Operator &who)
{
    const auto method = request.method();
    const QStringList &s = target.segments;
    const bool get = method == http::verb::get;
    std::optional<QJsonObject> body;
    if (method == http::verb::post || method == http::verb::put) {
        QJsonParseError error;
        const auto document =
            QJsonDocument::fromJson(QByteArray::fromStdString(request.body()), &error);
        if (!request.body().empty() &&
            (error.error != QJsonParseError::NoError || !document.isObject()))
            return badRequest(QStringLiteral("the body is not a JSON object"));
        body = document.object();
    }

    if (target.is({"api", "v1", "probes"}) && get)
        return probes(target);
    if (target.is({"api", "v1", "probes", "*"}) && get)
        return probe(s[3]);
    if (target.is({"api", "v1", "probes", "*", "readiness"}) && get)
        return readinessOf(s[3]);
    if (target.is({"api", "v1", "probes", "*", "charts", "*"}) && get)
        return chartOf(s[3], s[5], target);
    if (target.is({"api", "v1", "results"}) && get)
        return results(target);
    if (target.is({"api", "v1", "orders"}) && get)
        return orders(target);
    if (target.is({"api", "v1", "orders"}) && method == http::verb::post)
        return placeOrder(*body, who);
    if (target.is({"api", "v1", "orders", "*"}) && get)
        return order(s[3]);
    if (target.is({"api", "v1", "orders", "*", "cancel"}) && method == http::verb::post)
        return cancelOrder(s[3], who);
    if (target.is({"api", "v1", "tenants"}) && get)
        return tenants();
    if (target.is({"api", "v1", "tenants"}) && method == http::verb::post)
        return createTenant(*body, who);
    if (target.is({"api", "v1", "tenants", "*", "password"}) && method == http::verb::post)
        return newTenantPassword(s[3], who);
    if (target.is({"api", "v1", "tenants", "*", "destinations"}) && get)
        return destinations(s[3]);
    if (target.is({"api", "v1", "tenants", "*", "destinations"}) && method == http::verb::put)
        return replaceDestinations(s[3], *body, who);
    if (target.is({"api", "v1", "killswitches"}) && get)
        return killSwitchList();
    if (target.is({"api", "v1", "killswitches", "*"}) && method == http::verb::put)
        return setKillSwitch(s[3], true, who);
    if (target.is({"api", "v1", "killswitches", "*"}) && method == http::verb::delete_)
        return setKillSwitch(s[3], false, who);
    if (target.is({"api", "v1", "operators"}) && get)
        return operators();
    if (target.is({"api", "v1", "operators"}) && method == http::verb::post)
        return createOperator(*body, who);
    if (target.is({"api", "v1", "audit"}) && get)
        return auditLog(target);
    return notFound();
}

HttpResponse OperatorApi::probes(const RequestTarget &target)
{
    ProbeFilter filter;
    bool ok = false;
    const qint64 tenant = target.queryValue(QStringLiteral("tenant")).toLongLong(&ok);
    if (ok)
        filter.tenantId = tenant;
    filter.search = target.queryValue(QStringLiteral("q")).left(200);
    filter.limit = limitOf(target, 100, 10000);
    filter.offset = qMax(0, target.queryValue(QStringLiteral("offset")).toInt());
    const qint64 now = QDateTime::currentMSecsSinceEpoch();
    // The same bounds as a probe's presence in its representation.
    const QString presence = target.queryValue(QStringLiteral("presence"));
    const qint64 lateFrom = now - Representations::lateAfterMs;
    const qint64 silentFrom = now - Representations::silentAfterMs;
    if (presence == QLatin1String("recent")) {
        filter.seenFromMs = lateFrom;
    } else if (presence == QLatin1String("late")) {
        filter.seenFromMs = silentFrom;
        filter.seenBeforeMs = lateFrom;
    } else if (presence == QLatin1String("silent")) {
        filter.seenBeforeMs = silentFrom;
    } else if (!presence.isEmpty()) {
        return badRequest(QStringLiteral("presence is recent, late or silent"));
    }
    const QString verdict = target.queryValue(QStringLiteral("verdict"));
    if (!verdict.isEmpty()) {
        filter.worstRank = ProbeStore::rankOfLevel(verdict);
        if (!filter.worstRank)
            return badRequest(QStringLiteral("verdict is green, amber, red or unknown"));
    }
    const QString sort = target.queryValue(QStringLiteral("sort"));
    if (sort == QLatin1String("verdict"))
        filter.order = ProbeFilter::Order::WorstFirst;
    else if (sort == QLatin1String("-verdict"))
        filter.order = ProbeFilter::Order::BestFirst;
    else if (sort == QLatin1String("lastSeen"))
        filter.order = ProbeFilter::Order::LeastRecentlySeen;
    else if (sort == QLatin1String("-lastSeen"))
        filter.order = ProbeFilter::Order::MostRecentlySeen;
    else if (!sort.isEmpty() && sort != QLatin1String("tenant"))
        return badRequest(
            QStringLiteral("sort is tenant, lastSeen, -lastSeen, verdict or -verdict"));
    QJsonArray items;
    for (const Probe &probe : stores.probes.list(filter))
        items.append(Representations::probe(probe, now));
    return Replies::json(http::status::ok,
                         QJsonObject{{QStringLiteral("items"), items},
                                     {QStringLiteral("total"), stores.probes.count(filter)}});
}

HttpResponse OperatorApi::probe(const QString &codeText)
{
    const auto code = canonicalSystemCode(codeText);
    const auto found = code ? stores.probes.find(*code) : std::nullopt;
    if (!found)
        return notFound();
    QJsonObject json = Representations::probe(*found, QDateTime::currentMSecsSinceEpoch());
    const auto engaged = killSwitches.isEngaged(*code);
    json.insert(QStringLiteral("killSwitch"), engaged ? QJsonValue(*engaged) : QJsonValue());
    return Replies::json(http::status::ok, json);
}

HttpResponse OperatorApi::readinessOf(const QString &codeText)
{
    const auto code = canonicalSystemCode(codeText);
    if (!code || !stores.probes.find(*code))
        return notFound();
    return Replies::json(http::status::ok,
                         readiness.of(*code, QDateTime::currentMSecsSinceEpoch()));
}

HttpResponse OperatorApi::chartOf(const QString &codeText, const QString &index,
                                  const RequestTarget &target)
{
    const auto code = canonicalSystemCode(codeText);
    bool ok = false;
    const int number = index.toInt(&ok);
    if (!code || !ok || number < 0 || number >= ProbeCharts::count || !stores.probes.find(*code))
        return notFound();
    const int days =
        qBound(1, target.queryValue(QStringLiteral("days")).toInt(), ProbeCharts::longestDays);
    const auto language = target.queryValue(QStringLiteral("lang")) == QLatin1String("de")
                              ? ProbeCharts::Language::German
                              : ProbeCharts::Language::English;
    return Replies::bytes(
        http::status::ok,
        charts.svg(*code, number, days, QDateTime::currentMSecsSinceEpoch(), language).toUtf8(),
        "image/svg+xml; charset=utf-8");
}

HttpResponse OperatorApi::results(const RequestTarget &target)
{
    const auto code = canonicalSystemCode(target.queryValue(QStringLiteral("probe")));
    if (!code)
        return badRequest(QStringLiteral("probe= must name a system code"));
    ResultFilter filter;
    filter.probeCode = *code;
    filter.resultName = target.queryValue(QStringLiteral("type"));
    if (!filter.resultName.isEmpty() && !TestCatalogue::isResultName(filter.resultName))
        return badRequest(QStringLiteral("unknown result type"));
    const QString from = target.queryValue(QStringLiteral("from"));
    const QString to = target.queryValue(QStringLiteral("to"));
    const auto fromMs = from.isEmpty() ? std::optional<qint64>(0) : Representations::timeOf(from);
    const auto toMs = to.isEmpty() ? std::optional<qint64>(0) : Representations::timeOf(to);
    if (!fromMs || !toMs)
        return badRequest(QStringLiteral("from and to are ISO times or milliseconds"));
    filter.fromMs = *fromMs;
    filter.toMs = *toMs;
    filter.limit = limitOf(target, 1000, 100000);
    const QVector<StoredResult> rows = stores.results.query(filter);
    if (target.queryValue(QStringLiteral("format")) == QLatin1String("csv"))
        return Replies::bytes(http::status::ok, Representations::resultsCsv(rows),
                              "text/csv; charset=utf-8");
    QJsonArray items;
    for (const StoredResult &row : rows)
        items.append(Representations::result(row));
    return Replies::json(http::status::ok, QJsonObject{{QStringLiteral("items"), items}});
}

HttpResponse OperatorApi::orders(const RequestTarget &target)
{
    OrderFilter filter;
    const QString probe = target.queryValue(QStringLiteral("probe"));
    if (!probe.isEmpty()) {
        const auto code = canonicalSystemCode(probe);
        if (!code)
            return badRequest(QStringLiteral("probe= must name a system code"));
        filter.probeCode = *code;
    }
    bool ok = false;
    const qint64 tenant = target.queryValue(QStringLiteral("tenant")).toLongLong(&ok);
    if (ok)
        filter.tenantId = tenant;
    filter.openOnly = target.queryValue(QStringLiteral("open")) == QLatin1String("true");
    const qint64 now = QDateTime::currentMSecsSinceEpoch();
    const QString since = target.queryValue(QStringLiteral("since"));
    const auto sinceMs =
        since.isEmpty() ? std::optional<qint64>(now - 7 * dayMs) : Representations::timeOf(since);
    if (!sinceMs)
        return badRequest(QStringLiteral("since is an ISO time or milliseconds"));
    filter.sinceMs = *sinceMs;
    filter.limit = limitOf(target, 200, 10000);
    QJsonArray items;
    for (const Order &order : stores.orders.list(filter))
        items.append(Representations::order(order, now));
    return Replies::json(http::status::ok, QJsonObject{{QStringLiteral("items"), items}});
}

HttpResponse OperatorApi::order(const QString &id)
{
    const auto found = id.size() <= 64 ? stores.orders.find(id) : std::nullopt;
    if (!found)
        return notFound();
    QJsonObject json = Representations::order(*found, QDateTime::currentMSecsSinceEpoch());
    QJsonArray states;
    for (const ExecutionState &state : stores.orders.states(id))
        states.append(Representations::executionState(state));
    json.insert(QStringLiteral("executionStates"), states);
    return Replies::json(http::status::ok, json);
}

HttpResponse OperatorApi::placeOrder(const QJsonObject &body, const Operator &who)
{
    const qint64 now = QDateTime::currentMSecsSinceEpoch();
    Order order;
    order.requestType =
        body.value(QStringLiteral("requestType")).toString(QStringLiteral("IMMEDIATE"));
    order.request = body.value(QStringLiteral("request")).toString();
    if (body.value(QStringLiteral("arguments")).isString())
        order.arguments = body.value(QStringLiteral("arguments")).toString();
    if (body.value(QStringLiteral("parameters")).isObject())
        order.parameters = body.value(QStringLiteral("parameters")).toObject();
    order.note = body.value(QStringLiteral("note")).toString();
    order.period = body.value(QStringLiteral("period")).toInt(0);
    order.createdMs = now;
    order.stateMs = now;
    order.createdBy = who.name;
    // Whole seconds: the probe reads the dates to the second, and a start a
    // fraction in the future would make it wait a poll for nothing.
    const qint64 nowSecond = now / 1000 * 1000;
    const auto start =
        body.contains(QStringLiteral("dateStart"))
            ? Representations::timeOf(body.value(QStringLiteral("dateStart")).toString())
            : std::optional<qint64>(nowSecond - 1000);
    const auto end = body.contains(QStringLiteral("dateEnd"))
                         ? Representations::timeOf(body.value(QStringLiteral("dateEnd")).toString())
                         : std::optional<qint64>(nowSecond + dayMs);
    if (!start || !end)
        return badRequest(QStringLiteral("dateStart and dateEnd are ISO times"));
    order.dateStartMs = *start;
    order.dateEndMs = *end;
    const QString refusal = OrderRules::refusal(order);
    if (!refusal.isEmpty())
        return badRequest(refusal);

    QVector<Probe> targets;
    if (body.contains(QStringLiteral("probe"))) {
        const auto code = canonicalSystemCode(body.value(QStringLiteral("probe")).toString());
        const auto probe = code ? stores.probes.find(*code) : std::nullopt;
        if (!probe)
            return Replies::problem(http::status::not_found, QStringLiteral("unknown probe"));
        targets << *probe;
    } else if (body.value(QStringLiteral("tenant")).isDouble()) {
        ProbeFilter filter;
        filter.tenantId = body.value(QStringLiteral("tenant")).toVariant().toLongLong();
        filter.limit = 10000;
        targets = stores.probes.list(filter);
        if (targets.isEmpty())
            return Replies::problem(http::status::not_found,
                                    QStringLiteral("the tenant has no probes"));
    } else {
        return badRequest(QStringLiteral("name a probe or a tenant"));
    }

    QJsonArray created;
    for (const Probe &probe : targets) {
        Order one = order;
        one.id = QUuid::createUuid().toString(QUuid::WithoutBraces);
        one.testCode = QUuid::createUuid().toString(QUuid::WithoutBraces);
        one.probeCode = probe.code;
        one.tenantId = probe.tenantId;
        if (!stores.orders.create(one))
            return unavailable();
        stores.audit.record(who.name, QStringLiteral("order.create"),
                            QJsonObject{{QStringLiteral("order"), one.id},
                                        {QStringLiteral("probe"), one.probeCode},
                                        {QStringLiteral("request"), one.request}});
        created.append(Representations::order(one, now));
    }
    return Replies::json(http::status::created, QJsonObject{{QStringLiteral("items"), created}});
}

HttpResponse OperatorApi::cancelOrder(const QString &id, const Operator &who)
{
    const qint64 now = QDateTime::currentMSecsSinceEpoch();
    auto found = id.size() <= 64 ? stores.orders.find(id) : std::nullopt;
    if (!found)
        return notFound();
    if (found->cancelledMs)
        return Replies::json(http::status::ok, Representations::order(*found, now));
    if (!OrderRules::stillListed(*found, now))
        return Replies::problem(http::status::conflict,
                                QStringLiteral("the order has already ended"));
    found->cancelledMs = now;
    found->state = QStringLiteral("CANCELLED");
    found->stateMs = now;
    found->open = true; // until the probe acknowledges the cancel
    if (!stores.orders.update(*found, QStringLiteral("CANCELLED"), QString()))
        return unavailable();
    stores.audit.record(who.name, QStringLiteral("order.cancel"),
                        QJsonObject{{QStringLiteral("order"), id}});
    return Replies::json(http::status::ok, Representations::order(*found, now));
}

HttpResponse OperatorApi::tenants()
{
    QJsonArray items;
    for (const Tenant &tenant : stores.tenants.all())
        items.append(QJsonObject{{QStringLiteral("id"), tenant.id},
                                 {QStringLiteral("name"), tenant.name},
                                 {QStringLiteral("apiUser"), tenant.apiUser}});
    return Replies::json(http::status::ok, QJsonObject{{QStringLiteral("items"), items}});
}

HttpResponse OperatorApi::createTenant(const QJsonObject &body, const Operator &who)
{
    const QString name = body.value(QStringLiteral("name")).toString().trimmed();
    const QString user = body.value(QStringLiteral("apiUser")).toString();
    static const QRegularExpression userForm(QStringLiteral("^[A-Za-z0-9._-]{1,64}$"));
    if (name.isEmpty() || !PrintableText::fits(name, 200))
        return badRequest(QStringLiteral("a tenant needs a name of at most 200 characters"));
    if (!userForm.match(user).hasMatch())
        return badRequest(QStringLiteral("apiUser: 1 to 64 letters, digits, '.', '_' or '-'"));
    // The installer writes a 32-character password; one is made when none is
    // given, and shown only in this answer.
    QString password = body.value(QStringLiteral("password")).toString();
    if (password.isEmpty())
        password = Secrets::randomText(24);
    if (password.size() < 16 || password.size() > 256)
        return badRequest(QStringLiteral("a password has 16 to 256 characters"));
    const qint64 id = stores.tenants.create(name, user, Secrets::hashPassword(password.toUtf8()));
    if (id == 0)
        return Replies::problem(http::status::conflict,
                                QStringLiteral("the name or the user is taken"));
    stores.audit.record(
        who.name, QStringLiteral("tenant.create"),
        QJsonObject{{QStringLiteral("tenant"), id}, {QStringLiteral("name"), name}});
    return Replies::json(http::status::created,
                         QJsonObject{{QStringLiteral("id"), id},
                                     {QStringLiteral("name"), name},
                                     {QStringLiteral("apiUser"), user},
                                     {QStringLiteral("password"), password}});
}

HttpResponse OperatorApi::newTenantPassword(const QString &idText, const Operator &who)
{
    const auto tenant = stores.tenants.byId(idText.toLongLong());
    if (!tenant)
        return notFound();
    const QString password = Secrets::randomText(24);
    if (!stores.tenants.setPasswordHash(tenant->id, Secrets::hashPassword(password.toUtf8())))
        return unavailable();
    tenantLogins.forget();
    stores.audit.record(who.name, QStringLiteral("tenant.password"),
                        QJsonObject{{QStringLiteral("tenant"), tenant->id}});
    return Replies::json(http::status::ok, QJsonObject{{QStringLiteral("id"), tenant->id},
                                                       {QStringLiteral("password"), password}});
}

HttpResponse OperatorApi::destinations(const QString &tenantId)
{
    const auto tenant = stores.tenants.byId(tenantId.toLongLong());
    if (!tenant)
        return notFound();
    QJsonArray items;
    for (const Destination &destination : stores.destinations.forTenant(tenant->id))
        items.append(QJsonObject{{QStringLiteral("name"), destination.name},
                                 {QStringLiteral("ip"), destination.ip}});
    return Replies::json(http::status::ok, QJsonObject{{QStringLiteral("items"), items}});
}

HttpResponse OperatorApi::replaceDestinations(const QString &tenantId, const QJsonObject &body,
                                              const Operator &who)
{
    const auto tenant = stores.tenants.byId(tenantId.toLongLong());
    if (!tenant)
        return notFound();
    const QJsonArray items = body.value(QStringLiteral("items")).toArray();
    // A probe tests every destination twice per cycle: a short list is
    // what a probe can carry.
    if (items.size() > 32)
        return badRequest(QStringLiteral("at most 32 destinations"));
    QVector<Destination> list;
    for (const QJsonValue &item : items) {
        const QString name = item.toObject().value(QStringLiteral("name")).toString();
        const QString ip = item.toObject().value(QStringLiteral("ip")).toString();
        if (name.isEmpty() || !PrintableText::fits(name, 64))
            return badRequest(
                QStringLiteral("a destination needs a name of at most 64 characters"));
        if (QHostAddress(ip).isNull())
            return badRequest(QStringLiteral("not an address: ") + ip.left(64));
        list << Destination{name, QHostAddress(ip).toString()};
    }
    if (!stores.destinations.replace(tenant->id, list))
        return unavailable();
    stores.audit.record(who.name, QStringLiteral("destinations.replace"),
                        QJsonObject{{QStringLiteral("tenant"), tenant->id},
                                    {QStringLiteral("count"), list.size()}});
    return destinations(tenantId);
}

HttpResponse OperatorApi::killSwitchList()
{
    const auto switches = stores.killSwitches.all();
    if (!switches)
        return unavailable();
    QJsonArray items;
    for (const KillSwitch &entry : *switches)
        items.append(
            QJsonObject{{QStringLiteral("scope"), entry.scope},
                        {QStringLiteral("engaged"), Representations::isoTime(entry.engagedMs)},
                        {QStringLiteral("engagedBy"), entry.engagedBy}});
    return Replies::json(http::status::ok, QJsonObject{{QStringLiteral("items"), items}});
}

HttpResponse OperatorApi::setKillSwitch(const QString &scopeText, bool engage, const Operator &who)
{
    QString scope = scopeText;
    if (scope != QLatin1String("killall")) {
        const auto code = canonicalSystemCode(scopeText);
        if (!code)
            return badRequest(QStringLiteral("a kill switch is \"killall\" or a system code"));
        scope = *code;
    }
    const bool ok =
        engage ? stores.killSwitches.engage(scope, who.name, QDateTime::currentMSecsSinceEpoch())
               : stores.killSwitches.release(scope);
    if (!ok && engage)
        return unavailable();
    killSwitches.invalidate();
    stores.audit.record(who.name,
                        engage ? QStringLiteral("killswitch.engage")
                               : QStringLiteral("killswitch.release"),
                        QJsonObject{{QStringLiteral("scope"), scope}});
    return Replies::json(http::status::ok, QJsonObject{{QStringLiteral("scope"), scope},
                                                       {QStringLiteral("engaged"), engage}});
}

HttpResponse OperatorApi::operators()
{
    QJsonArray items;
    for (const Operator &one : stores.operators.all())
        items.append(QJsonObject{{QStringLiteral("name"), one.name},
                                 {QStringLiteral("role"), one.role},
                                 {QStringLiteral("disabled"), one.disabled}});
    return Replies::json(http::status::ok, QJsonObject{{QStringLiteral("items"), items}});
}

HttpResponse OperatorApi::createOperator(const QJsonObject &body, const Operator &who)
{
    const QString name = body.value(QStringLiteral("name")).toString();
    const QString role = body.value(QStringLiteral("role")).toString();
    static const QRegularExpression nameForm(QStringLiteral("^[A-Za-z0-9._@-]{1,64}$"));
    if (!nameForm.match(name).hasMatch() || !OperatorStore::isRole(role))
        return badRequest(QStringLiteral("an operator needs a name and a role (admin, operator or"
                                         " read-only)"));
    const QString token = QStringLiteral("qc_") + Secrets::randomText(32);
    if (stores.operators.create(name, role, Secrets::tokenHash(token.toUtf8())) == 0)
        return Replies::problem(http::status::conflict, QStringLiteral("the name is taken"));
    stores.audit.record(
        who.name, QStringLiteral("operator.create"),
        QJsonObject{{QStringLiteral("name"), name}, {QStringLiteral("role"), role}});
    return Replies::json(http::status::created, QJsonObject{{QStringLiteral("name"), name},
                                                            {QStringLiteral("role"), role},
                                                            {QStringLiteral("token"), token}});
}

HttpResponse OperatorApi::auditLog(const RequestTarget &target)
{
    QJsonArray items;
    for (const AuditEntry &entry : stores.audit.recent(limitOf(target, 200, 10000)))
        items.append(QJsonObject{{QStringLiteral("time"), Representations::isoTime(entry.atMs)},
                                 {QStringLiteral("actor"), entry.actor},
                                 {QStringLiteral("action"), entry.action},
                                 {QStringLiteral("detail"), entry.detail}});
    return Replies::json(http::status::ok, QJsonObject{{QStringLiteral("items"), items}});
}

} // namespace Cloud
