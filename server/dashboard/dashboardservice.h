#pragma once

#include "http/httpservice.h"

#include <QByteArray>
#include <QString>

namespace Cloud {

class LoginThrottle;
class OperatorApi;
class OperatorSessions;
struct Stores;

// The dashboard's own HTTPS port: the pages and scripts compiled into the
// server, the sign-in (/session), and the operator API beside them on the
// same origin, so that the pages need nothing from any other host and reach
// the data only through that API and its rules. Every answer carries a
// policy that lets a page run only the server's own script files.
class DashboardService : public HttpService
{
public:
    DashboardService(OperatorApi &operatorApi, OperatorSessions &sessions, Stores &stores,
                     LoginThrottle &throttle);

    std::size_t bodyLimit(const HttpRequestHeader &header) const override;
    HttpResponse handle(const HttpRequest &request, const HttpPeer &peer) override;

    static constexpr const char *contentSecurityPolicy =
        "default-src 'self'; script-src 'self'; style-src 'self'; img-src 'self';"
        " connect-src 'self'; object-src 'none'; frame-ancestors 'none'; base-uri 'none';"
        " form-action 'self'";

private:
    HttpResponse asset(const QString &name, bool head) const;
    HttpResponse session(const HttpRequest &request, const HttpPeer &peer);

    OperatorApi &operatorApi;
    OperatorSessions &sessions;
    Stores &stores;
    LoginThrottle &throttle;
};

} // namespace Cloud
