#pragma once

#include <boost/beast/http.hpp>

#include <cstddef>
#include <functional>
#include <string>

namespace Cloud {

using HttpRequest = boost::beast::http::request<boost::beast::http::string_body>;
using HttpResponse = boost::beast::http::response<boost::beast::http::string_body>;
using HttpRequestHeader = boost::beast::http::request_header<>;

// Who sent a request, as far as the connection tells.
struct HttpPeer
{
    std::string address;
    bool secure = true;
};

// What the HTTP layer serves: a body limit chosen from the header alone, and
// the answer to one whole request. handle() runs on a worker thread, never on
// an I/O thread, so it may wait for the database.
class HttpService
{
public:
    virtual ~HttpService() = default;
    virtual std::size_t bodyLimit(const HttpRequestHeader &header) const = 0;
    virtual HttpResponse handle(const HttpRequest &request, const HttpPeer &peer) = 0;

    // The same answer handed over later, from any thread, when the service
    // would otherwise hold a worker while it waits (a commit shared with
    // other requests). reply must be called exactly once.
    using Reply = std::function<void(HttpResponse)>;
    virtual void handleThen(const HttpRequest &request, const HttpPeer &peer, Reply reply)
    {
        reply(handle(request, peer));
    }
};

} // namespace Cloud
