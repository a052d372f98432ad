#pragma once

#include "latencyrecorder.h"
#include "swarmoptions.h"

#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/ssl/context.hpp>
#include <boost/asio/ssl/stream.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/beast/core/flat_buffer.hpp>
#include <boost/beast/http.hpp>

#include <openssl/ssl.h>

#include <chrono>
#include <deque>
#include <functional>
#include <memory>
#include <random>
#include <string>

namespace Swarm {

// One probe as the provider sees it: one kept-alive TLS connection on which
// it polls, reads its two kill switches and posts the results of its
// periodic and in-depth cycles, one request after another.
class SwarmProbe : public std::enable_shared_from_this<SwarmProbe>
{
public:
    SwarmProbe(boost::asio::io_context &io, boost::asio::ssl::context &tls,
               const SwarmOptions &options, LatencyRecorder &recorder, int index,
               std::uint32_t seed);
    ~SwarmProbe();

    const std::string &systemCode() const { return code; }
    // The steady life: first contact after the delay, then every cycle.
    void start(std::chrono::milliseconds delay);
    // One poll after the delay on a connection of its own (made anew if
    // there is none), then done(ok).
    void pollOnce(std::chrono::milliseconds delay, std::function<void(bool)> done);
    // One result post of the given size after the delay, then done(ok).
    void postOnce(std::chrono::milliseconds delay, std::size_t bytes,
                  std::function<void(bool)> done);
    // Drops the connection as a lost line would; the TLS session stays for
    // the next one.
    void disconnect();
    void stop();
    bool connected() const { return stream != nullptr && ready; }
    bool lastHandshakeResumed() const { return resumed; }

private:
    using Stream = boost::asio::ssl::stream<boost::asio::ip::tcp::socket>;
    struct Request
    {
        Endpoint endpoint;
        boost::beast::http::verb method;
        std::string target;
        std::string body;
        std::function<void(bool)> done;
    };

    std::chrono::milliseconds scaled(double seconds) const;
    void every(boost::asio::steady_timer &timer, std::chrono::milliseconds first,
               std::function<std::chrono::milliseconds()> next, std::function<void()> action);
    void enqueue(Request request);
    void postResult(const std::string &name, std::size_t bytes);
    void pump();
    void connect();
    void send();
    void finish(bool ok, const std::string &failure);
    void armDeadline();
    void forget();

    boost::asio::io_context &io;
    boost::asio::ssl::context &tls;
    const SwarmOptions &options;
    LatencyRecorder &recorder;
    const int index;
    std::string code;
    std::string authorization;
    std::mt19937 random;

    // Shared with the pending operations, which outlive a dropped connection.
    std::shared_ptr<Stream> stream;
    bool ready = false;
    bool busy = false;
    bool stopped = false;
    bool resumed = false;
    bool sessionTaken = false;
    SSL_SESSION *session = nullptr;
    std::deque<Request> queue;
    boost::beast::flat_buffer buffer;
    boost::beast::http::request<boost::beast::http::string_body> request;
    boost::beast::http::response<boost::beast::http::string_body> response;
    std::chrono::steady_clock::time_point began;

    boost::asio::steady_timer deadline;
    boost::asio::steady_timer pollTimer;
    boost::asio::steady_timer killSwitchTimer;
    boost::asio::steady_timer periodicTimer;
    boost::asio::steady_timer inDepthTimer;
    boost::asio::steady_timer onceTimer;
};

} // namespace Swarm
