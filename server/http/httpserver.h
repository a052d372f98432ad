#pragma once

#include "http/connectiongate.h"
#include "http/httplimits.h"
#include "http/httpservice.h"

#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/ssl/context.hpp>
#include <boost/asio/thread_pool.hpp>

#include <memory>
#include <string>
#include <thread>
#include <vector>

namespace Cloud {

// The HTTPS front: one acceptor, I/O threads running one io_context (epoll),
// and a pool of worker threads on which the service answers, so that a
// request waiting for the database never holds up another connection's I/O.
class HttpServer
{
public:
    HttpServer(HttpService &service, boost::asio::ssl::context &tls, HttpLimits limits,
               unsigned ioThreads, unsigned workerThreads);
    ~HttpServer();
    HttpServer(const HttpServer &) = delete;
    HttpServer &operator=(const HttpServer &) = delete;

    // Port 0 takes a free one; port() then tells which.
    bool listen(const std::string &address, unsigned short port, std::string *error);
    unsigned short port() const { return boundPort; }
    void start();
    void stop();
    std::size_t openConnections() const { return gate->open(); }

private:
    void accept();

    HttpService &service;
    boost::asio::ssl::context &tls;
    const HttpLimits limits;
    const unsigned ioThreadCount;
    boost::asio::io_context io;
    boost::asio::ip::tcp::acceptor acceptor;
    boost::asio::thread_pool workers;
    std::shared_ptr<ConnectionGate> gate;
    std::vector<std::thread> ioThreads;
    unsigned short boundPort = 0;
    bool stopped = false;
};

} // namespace Cloud
