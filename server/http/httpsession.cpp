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
    : stream(std::move(socket), tls), deadline(stream.get_executor()), limits(limits),
      service(service), workers(workers), ticket(std::move(ticket)), peer(std::move(peer))
{
}

void HttpSession::run()
{
    expiresAfter(limits.handshakeTimeout);
    stream.async_handshake(
        [self = shared_from_this()](beast::error_code error) { self->onHandshake(error); });
}

void HttpSession::expiresAfter(std::chrono::steady_clock::duration span)
{
    const unsigned armed = ++deadlineArmed;
    deadline.expires_after(span);
    // A deadline that fired just as it was moved must not end the next wait.
    deadline.async_wait([weak = weak_from_this(), armed](beast::error_code error) {
        if (error)
            return;
        if (auto self = weak.lock(); self && self->deadlineArmed == armed)
            self->stream.expire();
    });
}

void HttpSession::expiresNever()
{
    ++deadlineArmed;
    deadline.cancel();
}

void HttpSession::onHandshake(beast::error_code error)
{
    if (error)
        return; // nothing was said over TLS: nothing to answer
    readHeader();
}

void HttpSession::readHeader()
{
    // The first request follows the handshake at once; later ones may wait
    // for the probe's next poll on the kept-alive connection.
    expiresAfter(firstRequest ? limits.requestTimeout : limits.idleTimeout);
    // A pipelined request may be in the buffer already; otherwise nothing
    // is allocated for the next one until its first bytes are there.
    if (buffer.size() > 0)
        return onReadable({});
    stream.async_wait_readable(
        [self = shared_from_this()](beast::error_code error) { self->onReadable(error); });
}

void HttpSession::onReadable(beast::error_code error)
{
    if (error)
        return; // the deadline, or the peer is gone: nothing was asked
    parser = std::make_unique<Parser>();
    parser->header_limit(static_cast<std::uint32_t>(limits.headerBytes));
    parser->body_limit(limits.bodyBytes);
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
    expiresAfter(limits.requestTimeout);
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
    expiresNever();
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
    expiresAfter(limits.writeTimeout);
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
    // The probe now waits 30 s or more before its next request: what the
    // last one took, a result document's size perhaps, goes back.
    parser.reset();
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
        expiresAfter(std::chrono::seconds(5));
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
    expiresAfter(limits.handshakeTimeout);
    stream.async_shutdown([self = shared_from_this()](beast::error_code) {
        self->expiresNever();
        beast::error_code ignored;
        self->stream.lowestLayer().shutdown(boost::asio::ip::tcp::socket::shutdown_both, ignored);
    });
}

} // namespace Cloud
