/*
 * Answers the HTTP requests probes make: kill switches, update description, pre-qualification,
 * polls for orders, acknowledgements, destinations, code mappings and results. handleThen() is the
 * gate. It serves the three open endpoints first, then demands HTTPS, then a tenant login, and
 * passes the tenant's id on. Requests that name a system code also pass refuseAccess(), so a
 * tenant cannot act for another tenant's probe. Every path ends in one call of the reply; all but
 * the storing of a result do so before handleThen() returns.
 */
#include "api/probeapi.h"

#include "api/killswitchcache.h"
#include "api/pendingorders.h"
#include "api/proberegistry.h"
#include "api/replies.h"
#include "auth/loginthrottle.h"
#include "auth/tenantauthenticator.h"
#include "domain/orderrules.h"
#include "domain/printabletext.h"
#include "domain/systemcode.h"
#include "domain/testcatalogue.h"
#include "storage/resultbatcher.h"
#include "storage/stores.h"

#include <QDateTime>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QRegularExpression>
#include <QUuid>

#include <future>

namespace Cloud {

namespace http = boost::beast::http;

namespace {

// 16384 bytes, the cap for every request that bodyLimit() does not recognise as a result.
constexpr std::size_t smallBody = 16 * 1024;

// Empty for malformed JSON, for an empty body and for valid JSON whose top level is not an object,
// such as an array. Callers turn all of these into the same 400.
std::optional<QJsonObject> jsonObjectOf(const std::string &body)
{
    QJsonParseError error;
    const QJsonDocument document = QJsonDocument::fromJson(QByteArray::fromStdString(body), &error);
    if (error.error != QJsonParseError::NoError || !document.isObject())
        return std::nullopt;
    return document.object();
}

HttpResponse badRequest(const QString &why)
{
    return Replies::problem(http::status::bad_request, why);
}

// The shared 503. It keeps "could not find out" apart from the 403 and 404 answers, which are
// verdicts about the request itself.
HttpResponse databaseUnavailable()
{
    return Replies::problem(http::status::service_unavailable,
                            QStringLiteral("the database is not available"));
}

} // namespace

// PendingOrders holds a mutex and cannot be copied, so this object works on the caller's instance,
// which must outlive it. The sharing is needed: poll() has to see the orders that others mark
// through opened().
ProbeApi::ProbeApi(Stores &stores, TenantAuthenticator &authenticator, ProbeRegistry &registry,
                   KillSwitchCache &killSwitches, PendingOrders &pendingOrders,
                   ResultBatcher &results, LoginThrottle &prequalThrottle, ProbeApiOptions options)
    : stores(stores), authenticator(authenticator), registry(registry), killSwitches(killSwitches),
      pendingOrders(pendingOrders), results(results), prequalThrottle(prequalThrottle),
      options(std::move(options))
{
}

// The emptiness test must come first, because first() on an empty list is undefined. handleThen()
// relies on this check having passed, as it calls first() without a test of its own.
bool ProbeApi::serves(const RequestTarget &target) const
{
    return !target.segments.isEmpty() &&
           (target.segments.first() == QLatin1String("zezavive") ||
            target.segments.first() == QLatin1String("zlkkillswitch"));
}

// Decides by the path alone, so a result name gets the large limit whatever the method. The size
// test also guards the access to the second segment.
std::size_t ProbeApi::bodyLimit(const RequestTarget &target) const
{
    // Only result documents are large; everything else the probe sends is a
    // few hundred bytes.
    if (target.segments.size() == 2 && TestCatalogue::isResultName(target.segments[1]))
        return options.resultBytes;
    return smallBody;
}

// Blocking form of handleThen(). The promise lives on this stack frame and the lambda refers to
// it, which holds up because get() does not return before the reply was called. For a result that
// means waiting until the batcher reports the outcome, so the calling thread must not be one the
// batcher needs to get there. A second reply would make set_value() throw.
HttpResponse ProbeApi::handle(const HttpRequest &request, const RequestTarget &target,
                              const HttpPeer &peer)
{
    std::promise<HttpResponse> answer;
    handleThen(request, target, peer,
               [&answer](HttpResponse response) { answer.set_value(std::move(response)); });
    return answer.get_future().get();
}

// The order of the checks is the access policy: whatever is matched above the HTTPS test is
// answered without encryption or login, so a new route belongs below it unless it is meant to be
// open. The target must have passed serves(). The reply has to be called exactly once on each
// path, hence the return in front of each early answer.
void ProbeApi::handleThen(const HttpRequest &request, const RequestTarget &target,
                          const HttpPeer &peer, HttpService::Reply reply)
{
    const QStringList &s = target.segments;
    if (s.first() == QLatin1String("zlkkillswitch"))
        return reply(killSwitch(request, target));
    if (target.is({"zezavive", "v2", "auto-update.xml"}))
        return reply(updateDescription(request));
    // The tray menu's launcher offers no credentials, so this one endpoint
    // is open; it only creates an id for a probe the server knows.
    if (target.is({"zezavive", "prequal", "v1", "probes", "*", "prequals"}))
        return reply(prequal(request, s[4], peer));
    // Comes before the Authorization header is read, so a password sent over plain HTTP is never
    // even checked.
    if (!peer.secure)
        return reply(Replies::problem(http::status::forbidden, QStringLiteral("HTTPS only")));

    // A request without the header goes to the authenticator as an empty string, so that case is
    // decided there too and not here.
    const auto authorization = request.find(http::field::authorization);
    const std::string header =
        authorization == request.end() ? std::string() : std::string(authorization->value());
    const auto check = authenticator.check(header, peer.address);
    // Challenge and Refused get the same answer, so the status does not tell a client whether its
    // credentials were absent or wrong.
    switch (check.outcome) {
    case TenantAuthenticator::Outcome::Challenge:
    case TenantAuthenticator::Outcome::Refused:
        return reply(Replies::basicChallenge());
    case TenantAuthenticator::Outcome::Throttled:
        return reply(Replies::problem(http::status::too_many_requests,
                                      QStringLiteral("too many failed logins from this address")));
    case TenantAuthenticator::Outcome::Accepted:
        break;
    }
    // Read once and handed down, so that admission, expiry of orders and the stored time of one
    // request all agree.
    const qint64 now = QDateTime::currentMSecsSinceEpoch();
    // Results leave the common path because their answer comes later, from the batcher's callback;
    // the reply is moved along with them. Another method on a result name falls through to
    // authenticated() and ends as 404.
    if (s.size() == 2 && TestCatalogue::isResultName(s[1]) && request.method() == http::verb::post)
        return result(request, s[1], peer, check.tenantId, now, std::move(reply));
    reply(authenticated(request, target, peer, check.tenantId, now));
}

// Routes for a logged-in tenant. Path and method are matched together, so a known path with the
// wrong method gets 404, not the 405 of the open endpoints. The login proves only the tenant;
// routes that name a probe must still call refuseAccess() before they touch its data.
HttpResponse ProbeApi::authenticated(const HttpRequest &request, const RequestTarget &target,
                                     const HttpPeer &peer, qint64 tenantId, qint64 now)
{
    const auto method = request.method();
    const QStringList &s = target.segments;
    if (target.is({"zezavive", "v2", "health"}) && method == http::verb::get)
        return Replies::json(http::status::ok, QJsonObject{{QStringLiteral("status"), "UP"}});
    if (target.is({"zezavive", "v2", "targets"}) && method == http::verb::get)
        return targets(tenantId);
    // The wildcards count as segments: in zezavive/v2/probes/X/requests the code X is s[3], and in
    // the execution-state path below the order's id is s[5]. The code is brought to its canonical
    // form first, since the registry, the pending set and the stores are all asked by that form.
    if (target.is({"zezavive", "v2", "probes", "*", "requests"}) && method == http::verb::get) {
        const auto code = canonicalSystemCode(s[3]);
        if (!code)
            return badRequest(QStringLiteral("not a system code"));
        if (auto refusal = refuseAccess(tenantId, *code, peer, now))
            return *refusal;
        return poll(*code, now);
    }
    if (target.is({"zezavive", "v2", "probes", "*", "requests", "*", "execution-state"}) &&
        method == http::verb::put) {
        const auto code = canonicalSystemCode(s[3]);
        if (!code)
            return badRequest(QStringLiteral("not a system code"));
        if (auto refusal = refuseAccess(tenantId, *code, peer, now))
            return *refusal;
        return acknowledge(request, *code, s[5], peer, now);
    }
    if (target.is({"zezavive", "syscodehashmap"}) && method == http::verb::post)
        return mapping(request, peer, tenantId, now);
    return Replies::problem(http::status::not_found, QStringLiteral("no such resource"));
}

// Empty means the request may go on; otherwise the value is the finished answer to send. A
// registry failure refuses with 503 instead of letting the request through.
std::optional<HttpResponse> ProbeApi::refuseAccess(qint64 tenantId, const QString &code,
                                                   const HttpPeer &peer, qint64 nowMs)
{
    switch (registry.admit(tenantId, code, QString::fromStdString(peer.address), nowMs)) {
    case ProbeRegistry::Access::Allowed:
        return std::nullopt;
    case ProbeRegistry::Access::Forbidden:
        return Replies::problem(http::status::forbidden,
                                QStringLiteral("this system code belongs to another tenant"));
    case ProbeRegistry::Access::Failed:
        break;
    }
    return databaseUnavailable();
}

// The cache's answer has three states: empty gives 503, false gives 404 and true gives 200. The
// scope is either the literal killall or a canonical system code; other names get 404 without
// asking the cache.
HttpResponse ProbeApi::killSwitch(const HttpRequest &request, const RequestTarget &target)
{
    if (request.method() != http::verb::get && request.method() != http::verb::head)
        return Replies::problem(http::status::method_not_allowed, QStringLiteral("GET only"));
    if (target.segments.size() != 2)
        return Replies::problem(http::status::not_found, QStringLiteral("no such file"));
    const QString name = target.segments[1];
    QString scope;
    if (name == QLatin1String("killall"))
        scope = name;
    else if (const auto code = canonicalSystemCode(name))
        scope = *code;
    else
        return Replies::problem(http::status::not_found, QStringLiteral("no such file"));
    const auto engaged = killSwitches.isEngaged(scope);
    // A probe hibernates on any answer but 404: when the server cannot tell,
    // quiet is the safer answer for the fleet.
    if (!engaged)
        return databaseUnavailable();
    if (!*engaged)
        return Replies::problem(http::status::not_found, QStringLiteral("no such file"));
    return Replies::bytes(http::status::ok, QByteArrayLiteral("engaged\n"),
                          "text/plain; charset=utf-8");
}

// The file is opened anew for each request, so a replaced file is served from the next request on
// without a restart. A file above 1 MiB (1048576 bytes) is treated as if none were published; one
// of exactly that size is still served.
HttpResponse ProbeApi::updateDescription(const HttpRequest &request)
{
    if (request.method() != http::verb::get)
        return Replies::problem(http::status::method_not_allowed, QStringLiteral("GET only"));
    if (options.updateDescriptionFile.isEmpty())
        return Replies::problem(http::status::not_found, QStringLiteral("no update published"));
    QFile file(options.updateDescriptionFile);
    if (!file.open(QIODevice::ReadOnly) || file.size() > 1024 * 1024)
        return Replies::problem(http::status::not_found, QStringLiteral("no update published"));
    return Replies::bytes(http::status::ok, file.readAll(), "application/xml");
}

// Needs no login, so the throttle by address is what bounds it. The attempt is counted before the
// code is looked up, so guessing at unknown codes uses up the allowance too. Requests already
// blocked return earlier and are not counted again.
HttpResponse ProbeApi::prequal(const HttpRequest &request, const QString &codeText,
                               const HttpPeer &peer)
{
    if (request.method() != http::verb::post)
        return Replies::problem(http::status::method_not_allowed, QStringLiteral("POST only"));
    const std::string address = peer.address;
    if (prequalThrottle.isBlocked(address))
        return Replies::problem(http::status::too_many_requests,
                                QStringLiteral("too many pre-qualifications from this address"));
    prequalThrottle.recordFailure(address); // counts every creation, not only failures
    const auto code = canonicalSystemCode(codeText);
    // An owner of 0 means the registry knows no tenant for the code. Malformed and unknown codes
    // get the same answer.
    if (!code || registry.ownerOf(*code) == 0)
        return Replies::problem(http::status::not_found, QStringLiteral("unknown probe"));
    const QString id = QUuid::createUuid().toString(QUuid::WithoutBraces);
    if (!stores.prequals.create(id, *code, QString::fromStdString(peer.address),
                                QDateTime::currentMSecsSinceEpoch()))
        return databaseUnavailable();
    return Replies::json(http::status::created, QJsonObject{{QStringLiteral("id"), id}});
}

// The ticket must be taken before the query. Suppose check() returns 7 and an order arrives while
// the query runs: opened() marks the probe with 8, and settle() with 7 leaves that mark alone
// because 8 is greater. Taken afterwards, the ticket would be 8 and the new order's mark would be
// erased.
HttpResponse ProbeApi::poll(const QString &code, qint64 nowMs)
{
    QJsonArray items;
    // Most polls find nothing: those cost no query.
    const auto ticket = pendingOrders.check(code);
    if (!ticket)
        return Replies::json(http::status::ok, QJsonObject{{QStringLiteral("items"), items}});
    bool read = false;
    const QVector<Order> open = stores.orders.openFor(code, options.itemsPerPoll, &read);
    // Counts orders that must keep the probe marked, which can be more than are sent. With two
    // listed orders and one outdated order whose close() fails, it is 3 while items holds 2; the
    // mark stays and a later poll can try the close again.
    int stillOpen = 0;
    for (const Order &order : open) {
        if (!OrderRules::stillListed(order, nowMs)) {
            if (!stores.orders.close(order.id))
                ++stillOpen;
            continue;
        }
        ++stillOpen;
        items.append(OrderRules::pollItem(order));
    }
    // A failed read looks like an empty one; only a real answer forgets.
    if (read && stillOpen == 0)
        pendingOrders.settle(code, *ticket);
    return Replies::json(http::status::ok, QJsonObject{{QStringLiteral("items"), items}});
}

// Expects a code that refuseAccess() has already admitted. Checks the reported state, then the
// order, and writes only when both hold.
HttpResponse ProbeApi::acknowledge(const HttpRequest &request, const QString &code,
                                   const QString &id, const HttpPeer &peer, qint64 nowMs)
{
    const auto body = jsonObjectOf(request.body());
    if (!body)
        return badRequest(QStringLiteral("the body is not a JSON object"));
    // A missing or non-string value reads as empty text and is refused below with the unknown
    // states.
    const QString state = body->value(QStringLiteral("executionState")).toString();
    if (state != QLatin1String("ACKNOWLEDGED") && state != QLatin1String("PENDING") &&
        state != QLatin1String("ERROR"))
        return badRequest(QStringLiteral("executionState must be ACKNOWLEDGED, PENDING or ERROR"));
    // An id over 64 characters is never looked up. An order of another probe gets the same 404 as
    // one that does not exist, so the answer does not reveal foreign ids.
    const auto order = id.size() <= 64 ? stores.orders.find(id) : std::nullopt;
    if (!order || order->probeCode != code)
        return Replies::problem(http::status::not_found, QStringLiteral("no such request"));
    const Order updated = OrderRules::acknowledged(*order, state, nowMs);
    if (!stores.orders.update(updated, state, QString::fromStdString(peer.address)))
        return databaseUnavailable();
    return Replies::json(http::status::ok, QJsonObject{{QStringLiteral("id"), id},
                                                       {QStringLiteral("executionState"), state}});
}

// Takes the tenant from the login and not from the request, so a probe can ask only for its own
// tenant's list. Just name and address are sent; no destinations gives an empty array.
HttpResponse ProbeApi::targets(qint64 tenantId)
{
    QJsonArray items;
    for (const Destination &destination : stores.destinations.forTenant(tenantId))
        items.append(QJsonObject{{QStringLiteral("name"), destination.name},
                                 {QStringLiteral("ip"), destination.ip}});
    return Replies::json(http::status::ok, QJsonObject{{QStringLiteral("items"), items}});
}

// Shared by mapping() and result(): yields either the parsed object with its canonical code or the
// finished 400. It does not check who owns the code, so callers must follow it with
// refuseAccess().
std::variant<ProbeApi::CodedBody, HttpResponse> ProbeApi::codedBody(const HttpRequest &request)
{
    const auto body = jsonObjectOf(request.body());
    if (!body)
        return badRequest(QStringLiteral("the body is not a JSON object"));
    const auto code =
        canonicalSystemCode(body->value(QStringLiteral("system_test_code")).toString());
    if (!code)
        return badRequest(QStringLiteral("system_test_code is not a system code"));
    return CodedBody{*body, *code};
}

// Every field is checked before the registry is asked and before anything is stored, so one bad
// field rejects the whole mapping and leaves no part of it behind.
HttpResponse ProbeApi::mapping(const HttpRequest &request, const HttpPeer &peer, qint64 tenantId,
                               qint64 nowMs)
{
    auto parsed = codedBody(request);
    if (auto *refusal = std::get_if<HttpResponse>(&parsed))
        return std::move(*refusal);
    // Both pointers look into parsed, which must therefore stay alive and unchanged to the end of
    // the method.
    const QJsonObject *body = &std::get<CodedBody>(parsed).body;
    const QString *code = &std::get<CodedBody>(parsed).code;
    // Upper case is required: 1A2B-3C4D matches, 1a2b-3c4d does not. Static, so the pattern is
    // built once and not per request.
    static const QRegularExpression hashText(QStringLiteral("^[0-9A-F]{4}-[0-9A-F]{4}$"));
    ProbeMapping mapping;
    mapping.hashText = body->value(QStringLiteral("system_test_code_hash")).toString();
    mapping.words = body->value(QStringLiteral("system_test_code_hash_word_list")).toString();
    mapping.os = body->value(QStringLiteral("os")).toString();
    mapping.version = body->value(QStringLiteral("client_version")).toString();
    if (!hashText.match(mapping.hashText).hasMatch())
        return badRequest(QStringLiteral("system_test_code_hash is not a hash text"));
    // Empty parts are skipped, so a doubled space between two words still counts as four, while
    // three words are refused. The text is stored as sent, spaces included.
    if (!PrintableText::fits(mapping.words, 128) ||
        mapping.words.split(QLatin1Char(' '), Qt::SkipEmptyParts).size() != 4)
        return badRequest(QStringLiteral("the word list must be four words"));
    if (!PrintableText::fits(mapping.os, 128) || !PrintableText::fits(mapping.version, 32))
        return badRequest(QStringLiteral("os or client_version too long"));
    // These tags are optional: an absent one is skipped and not stored. An explicit JSON null is
    // not the same as absent and is refused, as it is no string.
    for (const char *tag : {"host", "v_site", "v_service", "v_provider"}) {
        const QJsonValue value = body->value(QLatin1String(tag));
        if (value.isUndefined())
            continue;
        if (!value.isString() || !PrintableText::fits(value.toString(), 256))
            return badRequest(QStringLiteral("%1 must be a short text").arg(QLatin1String(tag)));
        mapping.tags.insert(QLatin1String(tag), value);
    }
    if (auto refusal = refuseAccess(tenantId, *code, peer, nowMs))
        return *refusal;
    if (!stores.probes.setMapping(*code, mapping))
        return databaseUnavailable();
    return Replies::json(http::status::created, QJsonObject{{QStringLiteral("stored"), true}});
}

// Checks the body and the tenant's access at once, then leaves the answer to the batcher. On the
// early paths the reply is called here; after store() it belongs to the callback.
void ProbeApi::result(const HttpRequest &request, const QString &name, const HttpPeer &peer,
                      qint64 tenantId, qint64 nowMs, HttpService::Reply reply)
{
    auto parsed = codedBody(request);
    if (auto *refusal = std::get_if<HttpResponse>(&parsed))
        return reply(std::move(*refusal));
    const QJsonObject &body = std::get<CodedBody>(parsed).body;
    const QString &code = std::get<CodedBody>(parsed).code;
    if (auto refusal = refuseAccess(tenantId, code, peer, nowMs))
        return reply(std::move(*refusal));
    // The entry gets its own copies of all it needs, since the request may be gone by the time the
    // batch is written.
    ResultBatcher::Entry entry;
    // The body is kept byte for byte as received, so fields that this code does not read survive
    // as well. An overlong test_code is cut to 64 characters and does not cost the probe its
    // result.
    entry.result = StoredResult{0,
                                code,
                                name,
                                nowMs,
                                body.value(QStringLiteral("test_code")).toString().left(64),
                                QByteArray::fromStdString(request.body())};
    // Unlike in mapping(), unfit text here does not refuse the request. Version and note are taken
    // together or not at all: if either fails its check, both stay unset and the result is stored
    // all the same.
    const QString version = body.value(QStringLiteral("client_version")).toString();
    const QString note = body.value(QStringLiteral("test_note")).toString();
    if (PrintableText::fits(version, 32) && PrintableText::fits(note, 256)) {
        entry.clientVersion = version;
        entry.testNote = note;
    }
    // The answer is 2xx only once the row is committed: a probe never posts
    // a result twice, so an early "yes" could lose it.
    results.store(std::move(entry), [reply = std::move(reply)](bool committed) {
        // May run after result() has returned, so it holds only the moved reply and touches
        // neither the request nor this object.
        if (!committed)
            return reply(Replies::problem(http::status::service_unavailable,
                                          QStringLiteral("the result could not be stored")));
        reply(Replies::json(http::status::created, QJsonObject{{QStringLiteral("stored"), true}}));
    });
}

} // namespace Cloud
