#include "http/metricsendpoint.h"

#include <boost/asio/post.hpp>
#include <boost/beast/core/flat_buffer.hpp>
#include <boost/beast/core/tcp_stream.hpp>
#include <boost/beast/http.hpp>

#include <chrono>
#include <memory>

namespace Cloud {

namespace beast = boost::beast;
namespace http = boost::beast::http;
using boost::asio::ip::tcp;

namespace {

// One scrape: a GET, its answer, and the connection closes.
struct Scrape : std::enable_shared_from_this<Scrape>
{
    Scrape(tcp::socket socket, const MetricsEndpoint::Render &render)
        : stream(std::move(socket)), render(render)
    {
    }

    void run()
    {
        stream.expires_after(std::chrono::seconds(10));
        parser.body_limit(4096);
        http::async_read(stream, buffer, parser,
                         [self = shared_from_this()](beast::error_code error, std::size_t) {
                             if (!error)
                                 self->answer();
                         });
    }

    void answer()
    {
        const auto &request = parser.get();
        response.version(request.version());
        response.keep_alive(false);
        if (request.target() != "/metrics") {
            response.result(http::status::not_found);
            response.body() = "metrics are at /metrics\n";
        } else if (request.method() != http::verb::get) {
            response.result(http::status::method_not_allowed);
        } else {
            response.result(http::status::ok);
            response.set(http::field::content_type, "text/plain; version=0.0.4; charset=utf-8");
            response.body() = render();
        }
        response.prepare_payload();
        http::async_write(stream, response,
                          [self = shared_from_this()](beast::error_code, std::size_t) {
                              beast::error_code ignored;
                              self->stream.socket().shutdown(tcp::socket::shutdown_send, ignored);
                          });
    }

    beast::tcp_stream stream;
    const MetricsEndpoint::Render &render;
    beast::flat_buffer buffer;
    http::request_parser<http::empty_body> parser;
    http::response<http::string_body> response;
};

} // namespace

MetricsEndpoint::MetricsEndpoint(Render render) : render(std::move(render)), acceptor(io) {}

MetricsEndpoint::~MetricsEndpoint()
{
    stop();
}

bool MetricsEndpoint::listen(const std::string &address, unsigned short port, std::string *error)
{
    boost::system::error_code ec;
    const auto ip = boost::asio::ip::make_address(address, ec);
    const tcp::endpoint endpoint(ip, port);
    if (!ec)
        acceptor.open(endpoint.protocol(), ec);
    if (!ec)
        acceptor.set_option(tcp::acceptor::reuse_address(true), ec);
    if (!ec)
        acceptor.bind(endpoint, ec);
    if (!ec)
        acceptor.listen(16, ec);
    if (ec) {
        *error = ec.message();
        return false;
    }
    boundPort = acceptor.local_endpoint().port();
    return true;
}

void MetricsEndpoint::start()
{
    accept();
    thread = std::thread([this]() { io.run(); });
}

void MetricsEndpoint::stop()
{
    if (!thread.joinable())
        return;
    boost::asio::post(io, [this]() {
        boost::system::error_code ignored;
        acceptor.close(ignored);
        io.stop();
    });
    thread.join();
}

void MetricsEndpoint::accept()
{
    acceptor.async_accept([this](boost::system::error_code error, tcp::socket socket) {
        if (error)
            return;
        std::make_shared<Scrape>(std::move(socket), render)->run();
        accept();
    });
}

} // namespace Cloud
