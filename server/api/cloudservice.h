#pragma once

#include "http/httpservice.h"

namespace Cloud {

class OperatorApi;
class ProbeApi;
class ServerMetrics;

// The server's one HTTP service: picks the API a path belongs to, and turns
// anything else, and any request the path parser refuses, into a status.
class CloudService : public HttpService
{
public:
    CloudService(ProbeApi &probeApi, OperatorApi &operatorApi, ServerMetrics &metrics);

    std::size_t bodyLimit(const HttpRequestHeader &header) const override;
    HttpResponse handle(const HttpRequest &request, const HttpPeer &peer) override;
    void handleThen(const HttpRequest &request, const HttpPeer &peer, Reply reply) override;

private:
    ProbeApi &probeApi;
    OperatorApi &operatorApi;
    ServerMetrics &metrics;
};

} // namespace Cloud
