#include "http/httpsession.h"

#include <boost/asio/post.hpp>

namespace Cloud {

namespace beast = boost::beast;
namespace http = boost::beast::http;

namespace {

HttpResponse plainStatus(http::status status, unsigned version)
{
    HttpResponse response{status, version};
    response.set(http::field::content_type, "text/plain; charset=utf-8");
    response.body() = std::string(http::obsolete_reason(status)) + "\n";
    response.keep_alive(false);
    response.prepare_payload();
    return response;
}

} // namespace

HttpSession::HttpSession(boost::asio::ip::tcp::socket socket, boost::asio::ssl::context &tls,
                         const HttpLimits &limits, HttpService &service,
                         boost::asio::thread_pool &workers,
                         std::unique_ptr<ConnectionGate::Ticket> ticket, HttpPeer peer)
    : stream(std::move(socket), tls), limits(limits), service(service), workers(workers),
      ticket(std::move(ticket)), peer(std::move(peer))
{
}

void HttpSession::run()
{
    beast::get_lowest_layer(stream).expires_after(limits.handshakeTimeout);
    stream.async_handshake(
        boost::asio::ssl::stream_base::server,
        [self = shared_from_this()](beast::error_code error) { self->onHandshake(error); });
}

void HttpSession::onHandshake(beast::error_code error)
{
    if (error)
        return; // nothing was said over TLS: nothing to answer
    readHeader();
}

void HttpSession::readHeader()
{
    parser.emplace();
    parser->header_limit(static_cast<std::uint32_t>(limits.headerBytes));
    parser->body_limit(limits.bodyBytes);
    // The first request follows the handshake at once; later ones may wait
    // for the probe's next poll on the kept-alive connection.
    beast::get_lowest_layer(stream).expires_after(firstRequest ? limits.requestTimeout
                                                               : limits.idleTimeout);
    http::async_read_header(stream, buffer, *parser,
                            [self = shared_from_this()](beast::error_code error, std::size_t) {
                                self->onHeader(error);
                            });
}

void HttpSession::onHeader(beast::error_code error)
{
    if (error)
        return refuse(error);
    firstRequest = false;
    const std::size_t limit = std::min(service.bodyLimit(parser->get().base()), limits.bodyBytes);
    // The parser weighs a declared length against the limit it had while
    // reading the header, which is the largest of all routes: this route's
    // own limit is checked here, before a byte of the body is read.
    const auto declared = parser->content_length();
    if (declared && *declared > limit)
        return refuse(http::error::body_limit);
    parser->body_limit(limit);
    beast::get_lowest_layer(stream).expires_after(limits.requestTimeout);
    http::async_read(
        stream, buffer, *parser,
        [self = shared_from_this()](beast::error_code error, std::size_t) { self->onBody(error); });
}

void HttpSession::onBody(beast::error_code error)
{
    if (error)
        return refuse(error);
    // The deadline is off while the service works: the worker's time is the
    // server's, not the peer's.
    beast::get_lowest_layer(stream).expires_never();
    dispatch();
}

void HttpSession::dispatch()
{
    auto request = std::make_shared<HttpRequest>(parser->release());
    boost::asio::post(workers, [self = shared_from_this(), request]() {
        self->service.handleThen(*request, self->peer, [self, request](HttpResponse answer) {
            auto response = std::make_shared<HttpResponse>(std::move(answer));
            response->version(request->version());
            if (!request->keep_alive())
                response->keep_alive(false);
            response->prepare_payload();
            boost::asio::post(self->stream.get_executor(),
                              [self, response]() { self->write(response); });
        });
    });
}

void HttpSession::write(std::shared_ptr<HttpResponse> response)
{
    const bool close = response->need_eof();
    beast::get_lowest_layer(stream).expires_after(limits.writeTimeout);
    http::async_write(stream, *response,
                      [self = shared_from_this(), response, close](
                          beast::error_code error, std::size_t) { self->onWrite(close, error); });
}

void HttpSession::onWrite(bool closeAfter, beast::error_code error)
{
    if (error)
        return;
    if (closeAfter)
        return refused ? drainThenClose(0) : close();
    // A result document may have grown the buffer to its size; the probe
    // now waits 30 s or more before its next request.
    if (buffer.size() == 0)
        buffer.shrink_to_fit();
    readHeader();
}

void HttpSession::refuse(beast::error_code error)
{
    if (error == http::error::end_of_stream)
        return close();
    http::status status;
    if (error == http::error::header_limit)
        status = http::status::request_header_fields_too_large;
    else if (error == http::error::body_limit)
        status = http::status::payload_too_large;
    else if (error.category() == http::make_error_code(http::error::bad_target).category() &&
             error != http::error::partial_message && error != http::error::need_more)
        status = http::status::bad_request;
    else
        return; // timeout, reset or a broken TLS record: the peer is gone
    refused = true;
    write(std::make_shared<HttpResponse>(plainStatus(status, 11)));
}

// A client that is still sending the body we refused would see its
// connection reset, and with it lose our answer: read and drop what it sends
// for a few seconds (and a few MiB) before closing.
void HttpSession::drainThenClose(std::size_t drained)
{
    constexpr std::size_t mostDrained = 4 * 1024 * 1024;
    if (drained == 0)
        beast::get_lowest_layer(stream).expires_after(std::chrono::seconds(5));
    if (drained >= mostDrained)
        return close();
    drainBuffer.resize(16 * 1024);
    stream.async_read_some(
        boost::asio::buffer(drainBuffer),
        [self = shared_from_this(), drained](beast::error_code error, std::size_t bytes) {
            if (error)
                return self->close();
            self->drainThenClose(drained + bytes);
        });
}

void HttpSession::close()
{
    beast::get_lowest_layer(stream).expires_after(limits.handshakeTimeout);
    stream.async_shutdown([self = shared_from_this()](beast::error_code) {
        beast::error_code ignored;
        beast::get_lowest_layer(self->stream)
            .socket()
            .shutdown(boost::asio::ip::tcp::socket::shutdown_both, ignored);
    });
}

} // namespace Cloud
