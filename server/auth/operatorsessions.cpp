#include "auth/operatorsessions.h"

#include "auth/secrets.h"

namespace Cloud {

namespace http = boost::beast::http;

namespace {

// A session id or CSRF token is 256 random bits in URL-safe Base64.
constexpr int secretBytes = 32;
constexpr std::size_t longestSecret = 64;

std::string_view trimmed(std::string_view text)
{
    while (!text.empty() && (text.front() == ' ' || text.front() == '\t'))
        text.remove_prefix(1);
    while (!text.empty() && (text.back() == ' ' || text.back() == '\t'))
        text.remove_suffix(1);
    return text;
}

} // namespace

std::optional<OperatorSessions::Started> OperatorSessions::start(const Operator &who, qint64 nowMs)
{
    Started started;
    started.id = Secrets::randomText(secretBytes);
    started.csrf = Secrets::randomText(secretBytes);
    started.expiresMs = nowMs + std::chrono::milliseconds(lifetime).count();
    // Now and then a sign-in clears the expired ones, so the table stays the
    // size of the sessions in use.
    store.sweep(nowMs);
    if (!store.create(Secrets::tokenHash(started.id.toUtf8()), who.id, started.csrf, nowMs,
                      started.expiresMs))
        return std::nullopt;
    return started;
}

std::optional<OperatorSession> OperatorSessions::of(const HttpRequest &request, qint64 nowMs)
{
    const auto id = cookieValue(request, cookieName);
    if (!id || id->empty() || id->size() > longestSecret)
        return std::nullopt;
    return store.find(Secrets::tokenHash(QByteArray::fromStdString(*id)), nowMs);
}

void OperatorSessions::end(const HttpRequest &request)
{
    const auto id = cookieValue(request, cookieName);
    if (id && !id->empty() && id->size() <= longestSecret)
        store.remove(Secrets::tokenHash(QByteArray::fromStdString(*id)));
}

bool OperatorSessions::csrfHolds(const HttpRequest &request, const OperatorSession &session)
{
    const auto field = request.find(csrfHeader);
    if (field == request.end())
        return false;
    const QByteArray given = QByteArray::fromStdString(std::string(trimmed(field->value())));
    const QByteArray expected = session.csrf.toUtf8();
    return !expected.isEmpty() && given.size() == expected.size() &&
           Secrets::equal(given, expected);
}

std::optional<std::string> OperatorSessions::cookieValue(const HttpRequest &request,
                                                         const std::string &name)
{
    // Browsers send one Cookie field; an HTTP/2 proxy may split it in several.
    const auto fields = request.equal_range(http::field::cookie);
    for (auto field = fields.first; field != fields.second; ++field) {
        std::string_view rest = field->value();
        while (!rest.empty()) {
            const std::size_t end = rest.find(';');
            const std::string_view pair = trimmed(rest.substr(0, end));
            rest = end == std::string_view::npos ? std::string_view() : rest.substr(end + 1);
            const std::size_t equals = pair.find('=');
            if (equals != std::string_view::npos && trimmed(pair.substr(0, equals)) == name)
                return std::string(trimmed(pair.substr(equals + 1)));
        }
    }
    return std::nullopt;
}

std::string OperatorSessions::cookieFor(const Started &started) const
{
    return std::string(cookieName) + "=" + started.id.toStdString() +
           "; Path=/; Max-Age=" + std::to_string(lifetime.count()) +
           "; Secure; HttpOnly; SameSite=Strict";
}

std::string OperatorSessions::clearingCookie()
{
    return std::string(cookieName) + "=; Path=/; Max-Age=0; Secure; HttpOnly; SameSite=Strict";
}

} // namespace Cloud
