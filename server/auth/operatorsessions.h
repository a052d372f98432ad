#pragma once

#include "http/httpservice.h"
#include "storage/sessionstore.h"

#include <QString>

#include <chrono>
#include <optional>
#include <string>

namespace Cloud {

// The dashboard's sign-ins. A browser holds a random session id in a cookie
// its scripts cannot read (HttpOnly), that is sent over HTTPS only (Secure),
// and never on a request another site starts (SameSite=Strict); the database
// holds only the id's hash. Every change made with a session also carries the
// session's CSRF token in a header, which a page of another origin cannot
// read or set.
class OperatorSessions
{
public:
    // The __Host- prefix makes the browser refuse the cookie unless it is
    // Secure, for the whole host, and set by the host itself.
    static constexpr const char *cookieName = "__Host-qova-session";
    static constexpr const char *csrfHeader = "X-CSRF-Token";

    struct Started
    {
        QString id;
        QString csrf;
        qint64 expiresMs = 0;
    };

    OperatorSessions(SessionStore &store, std::chrono::seconds lifetime)
        : store(store), lifetime(lifetime)
    {
    }

    std::optional<Started> start(const Operator &who, qint64 nowMs);
    // The session the request's cookie names, while it lasts.
    std::optional<OperatorSession> of(const HttpRequest &request, qint64 nowMs);
    void end(const HttpRequest &request);

    // Whether the request carries the session's CSRF token.
    static bool csrfHolds(const HttpRequest &request, const OperatorSession &session);
    static std::optional<std::string> cookieValue(const HttpRequest &request,
                                                  const std::string &name);
    std::string cookieFor(const Started &started) const;
    static std::string clearingCookie();

private:
    SessionStore &store;
    const std::chrono::seconds lifetime;
};

} // namespace Cloud
