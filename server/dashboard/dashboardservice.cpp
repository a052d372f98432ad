#include "dashboard/dashboardservice.h"

#include "api/operatorapi.h"
#include "api/replies.h"
#include "api/representations.h"
#include "api/requesttarget.h"
#include "auth/loginthrottle.h"
#include "auth/operatorsessions.h"
#include "auth/secrets.h"
#include "storage/stores.h"

#include <QDateTime>
#include <QFile>
#include <QJsonDocument>
#include <QRegularExpression>

// The assets are a resource of this static library, which the linker would
// otherwise drop.
static void initialiseDashboardAssets()
{
    Q_INIT_RESOURCE(dashboard);
}

namespace Cloud {

namespace http = boost::beast::http;

namespace {

const char *typeOf(const QString &name)
{
    if (name.endsWith(QLatin1String(".html")))
        return "text/html; charset=utf-8";
    if (name.endsWith(QLatin1String(".js")))
        return "text/javascript; charset=utf-8";
    if (name.endsWith(QLatin1String(".css")))
        return "text/css; charset=utf-8";
    if (name.endsWith(QLatin1String(".svg")))
        return "image/svg+xml";
    return "application/octet-stream";
}

void secure(HttpResponse &response)
{
    response.set("Content-Security-Policy", DashboardService::contentSecurityPolicy);
    response.set("X-Content-Type-Options", "nosniff");
    response.set("X-Frame-Options", "DENY");
    response.set("Referrer-Policy", "no-referrer");
    response.set("Cross-Origin-Opener-Policy", "same-origin");
    response.set("Cross-Origin-Resource-Policy", "same-origin");
    response.set(http::field::strict_transport_security, "max-age=31536000");
}

} // namespace

DashboardService::DashboardService(OperatorApi &operatorApi, OperatorSessions &sessions,
                                   Stores &stores, LoginThrottle &throttle)
    : operatorApi(operatorApi), sessions(sessions), stores(stores), throttle(throttle)
{
    initialiseDashboardAssets();
}

std::size_t DashboardService::bodyLimit(const HttpRequestHeader &header) const
{
    const auto target = RequestTarget::parse(std::string(header.target()));
    if (target && target->is({"session"}))
        return 4096;
    return target && operatorApi.serves(*target) ? 1024 * 1024 : 0;
}

HttpResponse DashboardService::handle(const HttpRequest &request, const HttpPeer &peer)
{
    const auto target = RequestTarget::parse(std::string(request.target()));
    HttpResponse response;
    if (!target) {
        response = Replies::problem(http::status::bad_request, QStringLiteral("unusable path"));
    } else if (target->is({"session"})) {
        response = session(request, peer);
    } else if (operatorApi.serves(*target)) {
        response = operatorApi.handle(request, *target, peer);
    } else if (request.method() != http::verb::get && request.method() != http::verb::head) {
        response =
            Replies::problem(http::status::method_not_allowed, QStringLiteral("no such method"));
    } else if (target->segments.isEmpty()) {
        response = asset(QStringLiteral("index.html"), request.method() == http::verb::head);
    } else if (target->segments.size() == 2 && target->segments[0] == QLatin1String("assets")) {
        response = asset(target->segments[1], request.method() == http::verb::head);
    } else {
        response = Replies::problem(http::status::not_found, QStringLiteral("no such page"));
    }
    secure(response);
    return response;
}

HttpResponse DashboardService::session(const HttpRequest &request, const HttpPeer &peer)
{
    const std::string &address = peer.address;
    if (!peer.secure)
        return Replies::problem(http::status::forbidden, QStringLiteral("HTTPS only"));
    if (throttle.isBlocked(address))
        return Replies::problem(http::status::too_many_requests,
                                QStringLiteral("too many failed logins from this address"));
    const qint64 now = QDateTime::currentMSecsSinceEpoch();
    const auto describe = [](const Operator &who, const QString &csrf, qint64 expiresMs) {
        return QJsonObject{{QStringLiteral("name"), who.name},
                           {QStringLiteral("role"), who.role},
                           {QStringLiteral("csrf"), csrf},
                           {QStringLiteral("expires"), Representations::isoTime(expiresMs)}};
    };
    if (request.method() == http::verb::post) {
        // Signing in takes the operator's name and token, and fails the same
        // way for a wrong name and a wrong token.
        const QJsonObject body =
            QJsonDocument::fromJson(QByteArray::fromStdString(request.body())).object();
        const QString name = body.value(QStringLiteral("name")).toString();
        const QString token = body.value(QStringLiteral("token")).toString();
        const auto who = token.isEmpty() || token.size() > 256
                             ? std::nullopt
                             : stores.operators.byTokenHash(Secrets::tokenHash(token.toUtf8()));
        if (!who || who->disabled || who->name != name) {
            throttle.recordFailure(address);
            return Replies::problem(http::status::unauthorized,
                                    QStringLiteral("unknown name or token"));
        }
        const auto started = sessions.start(*who, now);
        if (!started)
            return Replies::problem(http::status::service_unavailable,
                                    QStringLiteral("the database is not available"));
        stores.audit.record(who->name, QStringLiteral("session.start"), QJsonObject{});
        HttpResponse response =
            Replies::json(http::status::created, describe(*who, started->csrf, started->expiresMs));
        response.set(http::field::set_cookie, sessions.cookieFor(*started));
        return response;
    }
    const auto current = sessions.of(request, now);
    if (request.method() == http::verb::get) {
        if (!current)
            return Replies::problem(http::status::unauthorized, QStringLiteral("not signed in"));
        return Replies::json(http::status::ok,
                             describe(current->who, current->csrf, current->expiresMs));
    }
    if (request.method() == http::verb::delete_) {
        if (current && !OperatorSessions::csrfHolds(request, *current))
            return Replies::problem(http::status::forbidden,
                                    QStringLiteral("the CSRF token is missing or wrong"));
        sessions.end(request);
        if (current)
            stores.audit.record(current->who.name, QStringLiteral("session.end"), QJsonObject{});
        HttpResponse response = Replies::json(http::status::ok, QJsonObject{});
        response.set(http::field::set_cookie, OperatorSessions::clearingCookie());
        return response;
    }
    return Replies::problem(http::status::method_not_allowed, QStringLiteral("no such method"));
}

HttpResponse DashboardService::asset(const QString &name, bool head) const
{
    static const QRegularExpression plainName(QStringLiteral("^[a-z0-9-]+\\.[a-z]+$"));
    QFile file(QStringLiteral(":/dashboard/") + name);
    if (!plainName.match(name).hasMatch() || !file.open(QIODevice::ReadOnly))
        return Replies::problem(http::status::not_found, QStringLiteral("no such page"));
    HttpResponse response =
        Replies::bytes(http::status::ok, head ? QByteArray() : file.readAll(), typeOf(name));
    if (head)
        response.content_length(static_cast<std::uint64_t>(file.size()));
    return response;
}

} // namespace Cloud
