#pragma once

#include "api/requesttarget.h"
#include "http/httpservice.h"

#include <QJsonObject>
#include <QString>

#include <optional>
#include <variant>

namespace Cloud {

class KillSwitchCache;
class LoginThrottle;
class PendingOrders;
class ResultBatcher;
class ProbeRegistry;
class TenantAuthenticator;
struct Stores;

struct ProbeApiOptions
{
    QString updateDescriptionFile; // served as auto-update.xml; none: 404
    int itemsPerPoll = 100;
    std::size_t resultBytes = 256 * 1024;
};

// Everything the probe itself talks to: the client API, the result
// ingester, the system-code hash map, the kill-switch files, the update
// description and the pre-qualification endpoint. Paths and keys are the
// probe's; every handler answers a clear status and never trusts a size,
// a name or a code it was sent.
class ProbeApi
{
public:
    ProbeApi(Stores &stores, TenantAuthenticator &authenticator, ProbeRegistry &registry,
             KillSwitchCache &killSwitches, PendingOrders &pendingOrders, ResultBatcher &results,
             LoginThrottle &prequalThrottle, ProbeApiOptions options);

    bool serves(const RequestTarget &target) const;
    std::size_t bodyLimit(const RequestTarget &target) const;
    HttpResponse handle(const HttpRequest &request, const RequestTarget &target,
                        const HttpPeer &peer);
    // The same; a result post is answered from the writer's thread once its
    // batch is committed, without holding the worker meanwhile.
    void handleThen(const HttpRequest &request, const RequestTarget &target, const HttpPeer &peer,
                    HttpService::Reply reply);

private:
    // What a mapping or a result post carries: its JSON object and the
    // system code it names.
    struct CodedBody
    {
        QJsonObject body;
        QString code;
    };

    HttpResponse killSwitch(const HttpRequest &request, const RequestTarget &target);
    HttpResponse updateDescription(const HttpRequest &request);
    HttpResponse prequal(const HttpRequest &request, const QString &code, const HttpPeer &peer);
    HttpResponse authenticated(const HttpRequest &request, const RequestTarget &target,
                               const HttpPeer &peer, qint64 tenantId, qint64 now);
    HttpResponse poll(const QString &code, qint64 nowMs);
    HttpResponse acknowledge(const HttpRequest &request, const QString &code, const QString &id,
                             const HttpPeer &peer, qint64 nowMs);
    HttpResponse targets(qint64 tenantId);
    HttpResponse mapping(const HttpRequest &request, const HttpPeer &peer, qint64 tenantId,
                         qint64 nowMs);
    void result(const HttpRequest &request, const QString &name, const HttpPeer &peer,
                qint64 tenantId, qint64 nowMs, HttpService::Reply reply);
    static std::variant<CodedBody, HttpResponse> codedBody(const HttpRequest &request);
    // 403/503 for a code the tenant may not speak for; empty when it may.
    std::optional<HttpResponse> refuseAccess(qint64 tenantId, const QString &code,
                                             const HttpPeer &peer, qint64 nowMs);

    Stores &stores;
    TenantAuthenticator &authenticator;
    ProbeRegistry &registry;
    KillSwitchCache &killSwitches;
    PendingOrders &pendingOrders;
    ResultBatcher &results;
    LoginThrottle &prequalThrottle;
    const ProbeApiOptions options;
};

} // namespace Cloud
