#pragma once

#include <chrono>
#include <cstddef>

namespace Cloud {

// What one connection may cost the server. Probes send small requests over
// kept-alive TLS; anything slower or larger than this is a broken or hostile
// peer, and ending it early is what keeps the rest of the fleet served.
struct HttpLimits
{
    std::size_t headerBytes = 8 * 1024;
    // The largest body any route takes; each route narrows it (see
    // HttpService::bodyLimit).
    std::size_t bodyBytes = 1024 * 1024;
    std::chrono::seconds handshakeTimeout{10};
    // A whole request, from its first byte to its last.
    std::chrono::seconds requestTimeout{30};
    // Between two requests on a kept-alive connection: a probe polls every
    // 30 s and reads its kill switches every 60 s.
    std::chrono::seconds idleTimeout{75};
    std::chrono::seconds writeTimeout{30};
    std::size_t connectionsPerAddress = 64;
    std::size_t connectionsInAll = 200000;
};

} // namespace Cloud
