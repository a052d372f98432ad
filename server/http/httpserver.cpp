#include "http/httpserver.h"

#include "http/httpsession.h"

#include <boost/asio/strand.hpp>

#include <csignal>

namespace Cloud {

namespace asio = boost::asio;
using asio::ip::tcp;

HttpServer::HttpServer(HttpService &service, asio::ssl::context &tls, HttpLimits limits,
                       unsigned ioThreads, unsigned workerThreads)
    : service(service), tls(tls), limits(limits), ioThreadCount(std::max(1u, ioThreads)),
      io(static_cast<int>(std::max(1u, ioThreads))), acceptor(io),
      workers(std::max(1u, workerThreads)),
      gate(std::make_shared<ConnectionGate>(limits.connectionsPerAddress, limits.connectionsInAll))
{
    // OpenSSL writes the sockets itself (TlsStream), with write(2) and not
    // with send(2)'s MSG_NOSIGNAL: a reply written to a connection its
    // client has just reset would otherwise end the whole server, silently.
    std::signal(SIGPIPE, SIG_IGN);
}

HttpServer::~HttpServer()
{
    stop();
}

bool HttpServer::listen(const std::string &address, unsigned short port, std::string *error)
{
    boost::system::error_code ec;
    const auto ip = asio::ip::make_address(address, ec);
    if (ec) {
        *error = "not an address: " + address;
        return false;
    }
    const tcp::endpoint endpoint(ip, port);
    acceptor.open(endpoint.protocol(), ec);
    if (!ec)
        acceptor.set_option(asio::socket_base::reuse_address(true), ec);
    if (!ec)
        acceptor.bind(endpoint, ec);
    if (!ec)
        acceptor.listen(asio::socket_base::max_listen_connections, ec);
    if (ec) {
        *error = ec.message();
        boost::system::error_code ignored;
        acceptor.close(ignored);
        return false;
    }
    boundPort = acceptor.local_endpoint().port();
    return true;
}

void HttpServer::start()
{
    accept();
    for (unsigned i = 0; i < ioThreadCount; ++i)
        ioThreads.emplace_back([this]() { io.run(); });
}

void HttpServer::stop()
{
    if (stopped)
        return;
    stopped = true;
    asio::post(io, [this]() {
        boost::system::error_code ignored;
        acceptor.close(ignored);
    });
    io.stop();
    for (auto &thread : ioThreads)
        thread.join();
    ioThreads.clear();
    workers.join();
}

void HttpServer::accept()
{
    acceptor.async_accept(asio::make_strand(io), [this](boost::system::error_code error,
                                                        tcp::socket socket) {
        if (error == asio::error::operation_aborted || !acceptor.is_open())
            return;
        if (!error) {
            boost::system::error_code ec;
            const auto remote = socket.remote_endpoint(ec);
            if (!ec) {
                const std::string address = remote.address().to_string();
                if (auto ticket = gate->admit(address)) {
                    std::make_shared<HttpSession>(std::move(socket), tls, limits, service, workers,
                                                  std::move(ticket), HttpPeer{address, true})
                        ->run();
                }
                // A full address is closed unanswered: answering would cost
                // the handshake the limit is there to save.
            }
        }
        accept();
    });
}

} // namespace Cloud
