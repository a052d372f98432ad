#pragma once

#include "http/connectiongate.h"
#include "http/httplimits.h"
#include "http/httpservice.h"
#include "http/tlsstream.h"

#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/ssl/context.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/thread_pool.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>

#include <array>
#include <memory>
#include <vector>

namespace Cloud {

// One TLS connection: handshake, then requests one after the other (a
// pipelining client waits in the buffer), each read under a header and body
// limit and a deadline, answered by the service on a worker thread. The first
// fault ends the connection; a request the parser refuses gets a status first.
// Between requests it holds no buffer and no parser: it waits for the
// socket to become readable and only then starts reading the next request.
class HttpSession : public std::enable_shared_from_this<HttpSession>
{
public:
    HttpSession(boost::asio::ip::tcp::socket socket, boost::asio::ssl::context &tls,
                const HttpLimits &limits, HttpService &service, boost::asio::thread_pool &workers,
                std::unique_ptr<ConnectionGate::Ticket> ticket, HttpPeer peer);

    void run();

private:
    using Parser = boost::beast::http::request_parser<boost::beast::http::string_body>;

    void onHandshake(boost::beast::error_code error);
    void readHeader();
    void onReadable(boost::beast::error_code error);
    void onHeader(boost::beast::error_code error);
    void onBody(boost::beast::error_code error);
    void dispatch();
    void write(std::shared_ptr<HttpResponse> response);
    void onWrite(bool close, boost::beast::error_code error);
    void refuse(boost::beast::error_code error);
    void close();
    void drainThenClose(std::size_t drained);
    // One deadline for whatever the connection waits for: past it, the
    // pending operation ends with beast::error::timeout.
    void expiresAfter(std::chrono::steady_clock::duration span);
    void expiresNever();

    TlsStream stream;
    boost::asio::steady_timer deadline;
    unsigned deadlineArmed = 0;
    const HttpLimits &limits;
    HttpService &service;
    boost::asio::thread_pool &workers;
    std::unique_ptr<ConnectionGate::Ticket> ticket;
    HttpPeer peer;
    boost::beast::flat_buffer buffer;
    std::unique_ptr<Parser> parser;
    bool firstRequest = true;
    bool refused = false;
    // Only a refused request needs it: a kept-alive connection of an idle
    // probe should cost little more than its socket and TLS state.
    std::vector<char> drainBuffer;
};

} // namespace Cloud
