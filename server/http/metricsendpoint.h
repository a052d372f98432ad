#pragma once

#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>

#include <functional>
#include <string>
#include <thread>

namespace Cloud {

// The operators' metrics in Prometheus's text format, over plain HTTP on a
// port of their own, apart from the probes' HTTPS front: meant for a
// loopback or management address that only the monitoring reaches. One
// thread; a scrape is a few kilobytes every few seconds.
class MetricsEndpoint
{
public:
    using Render = std::function<std::string()>;

    explicit MetricsEndpoint(Render render);
    ~MetricsEndpoint();
    MetricsEndpoint(const MetricsEndpoint &) = delete;
    MetricsEndpoint &operator=(const MetricsEndpoint &) = delete;

    // Port 0 takes a free one; port() then tells which.
    bool listen(const std::string &address, unsigned short port, std::string *error);
    unsigned short port() const { return boundPort; }
    void start();
    void stop();

private:
    void accept();

    const Render render;
    boost::asio::io_context io;
    boost::asio::ip::tcp::acceptor acceptor;
    std::thread thread;
    unsigned short boundPort = 0;
};

} // namespace Cloud
