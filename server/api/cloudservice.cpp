#include "api/cloudservice.h"

#include "api/operatorapi.h"
#include "api/probeapi.h"
#include "api/replies.h"
#include "api/requesttarget.h"
#include "api/servermetrics.h"

#include <QDebug>

#include <chrono>

namespace Cloud {

namespace http = boost::beast::http;

CloudService::CloudService(ProbeApi &probeApi, OperatorApi &operatorApi, ServerMetrics &metrics)
    : probeApi(probeApi), operatorApi(operatorApi), metrics(metrics)
{
}

std::size_t CloudService::bodyLimit(const HttpRequestHeader &header) const
{
    const auto target = RequestTarget::parse(std::string(header.target()));
    if (!target)
        return 0;
    if (probeApi.serves(*target))
        return probeApi.bodyLimit(*target);
    if (operatorApi.serves(*target))
        return 1024 * 1024;
    return 0;
}

HttpResponse CloudService::handle(const HttpRequest &request, const HttpPeer &peer)
{
    const auto target = RequestTarget::parse(std::string(request.target()));
    if (!target)
        return Replies::problem(http::status::bad_request, QStringLiteral("unusable path"));
    if (probeApi.serves(*target))
        return probeApi.handle(request, *target, peer);
    if (operatorApi.serves(*target))
        return operatorApi.handle(request, *target, peer);
    return Replies::problem(http::status::not_found, QStringLiteral("no such resource"));
}

void CloudService::handleThen(const HttpRequest &request, const HttpPeer &peer, Reply reply)
{
    // Only the probe's result posts wait for a shared commit.
    const auto target = RequestTarget::parse(std::string(request.target()));
    const auto route =
        ServerMetrics::routeOf(target ? &*target : nullptr, request.method() == http::verb::post);
    const auto began = std::chrono::steady_clock::now();
    Reply measured = [this, route, began, reply = std::move(reply)](HttpResponse response) {
        metrics.observe(
            route, response.result_int(),
            std::chrono::duration<double>(std::chrono::steady_clock::now() - began).count());
        reply(std::move(response));
    };
    if (target && probeApi.serves(*target))
        return probeApi.handleThen(request, *target, peer, std::move(measured));
    measured(handle(request, peer));
}

} // namespace Cloud
