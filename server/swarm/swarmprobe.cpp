/*
 * Plays one client that sends its requests one after another over a kept-alive TLS connection.
 * Timers and one-shot calls fill a queue; pump() takes the front request, connecting first if
 * there is no stream, send() writes it and reads the answer, and finish() records the outcome,
 * removes the request and pumps again. Network handlers remember the stream they began on and
 * return if it is no longer the current one. The TLS session outlives the connection, so a
 * reconnect can resume it. A probe has to be owned by a shared_ptr, because its handlers rely on
 * shared_from_this().
 */
#include "swarmprobe.h"

#include <boost/asio/connect.hpp>
#include <boost/asio/ssl/host_name_verification.hpp>
#include <boost/beast/http/read.hpp>
#include <boost/beast/http/write.hpp>

#include <openssl/evp.h>

#include <cstdio>

namespace Swarm {

namespace asio = boost::asio;
namespace http = boost::beast::http;
using namespace std::chrono;

namespace {

// EVP_EncodeBlock() writes four characters for every three bytes begun, then a terminating NUL
// that its return value leaves out. Five bytes need a buffer of 9, which is cut to 8 afterwards.
std::string base64(const std::string &text)
{
    std::string out(4 * ((text.size() + 2) / 3) + 1, '\0');
    const int written = EVP_EncodeBlock(reinterpret_cast<unsigned char *>(&out[0]),
                                        reinterpret_cast<const unsigned char *>(text.data()),
                                        static_cast<int>(text.size()));
    out.resize(static_cast<std::size_t>(written));
    return out;
}

// A result document of about the given size, indented as the probe posts
// it: the envelope, then the test's samples.
std::string resultDocument(const std::string &code, std::mt19937 &random, std::size_t bytes)
{
    // 36 characters of a UUID and the NUL. The fixed 4 and 8 mark it as a random (version 4) UUID.
    char testCode[37];
    std::snprintf(testCode, sizeof testCode, "%08x-%04x-4%03x-8%03x-%012llx",
                  static_cast<unsigned>(random()), static_cast<unsigned>(random() & 0xffff),
                  static_cast<unsigned>(random() & 0xfff), static_cast<unsigned>(random() & 0xfff),
                  static_cast<unsigned long long>(random()));
    std::string document = "{\n    \"client_version\": \"2.0.3\",\n    \"destination\": "
                           "\"192.0.2.10\",\n    \"destination_name\": \"Frankfurt\",\n"
                           "    \"system_test_code\": \"" +
                           code + "\",\n    \"test_code\": \"" + testCode +
                           "\",\n    \"test_note\": \"\",\n"
                           "    \"timestamp\": \"2026-12-16T04:00:00Z\",\n    \"samples\": [\n";
    bool first = true;
    // A sample takes at most 15 bytes with its separator, so the 16 in reserve keep the samples
    // within the wanted size; the closing lines can exceed it by a few bytes. A size below that of
    // the envelope gives an empty list.
    while (document.size() + 16 < bytes) {
        if (!first)
            document += ",\n";
        document +=
            "        " + std::to_string(10 + random() % 900) + "." + std::to_string(random() % 10);
        first = false;
    }
    document += "\n    ]\n}\n";
    return document;
}

} // namespace

SwarmProbe::SwarmProbe(asio::io_context &io, asio::ssl::context &tls, const SwarmOptions &options,
                       LatencyRecorder &recorder, int index, std::uint32_t seed)
    : io(io), tls(tls), options(options), recorder(recorder), index(index), random(seed),
      deadline(io), pollTimer(io), killSwitchTimer(io), periodicTimer(io), inDepthTimer(io),
      onceTimer(io)
{
    // The 8-character prefix, 16 fixed characters and 12 hex digits of the index fill this with
    // the NUL. Index 255 under the default prefix gives 5a000000-0000-4000-8000-0000000000ff.
    char text[37];
    std::snprintf(text, sizeof text, "%s-0000-4000-8000-%012x", options.codePrefix.c_str(),
                  static_cast<unsigned>(index));
    code = text;
    authorization = "Basic " + base64(options.user + ":" + options.password);
}

SwarmProbe::~SwarmProbe()
{
    // finish() took a reference of its own with SSL_get1_session(), which has to be given back
    // here.
    if (session)
        SSL_SESSION_free(session);
}

// Turns seconds of the probe's timing into real milliseconds: 30 s at speed 10 become 3000 ms. The
// speed must not be zero.
milliseconds SwarmProbe::scaled(double seconds) const
{
    return milliseconds(static_cast<long long>(seconds * 1000.0 / options.speed));
}

// Runs action after first, then arms the timer again with a fresh value of next(), so the interval
// may differ each time. The handler holds only a weak pointer, so a waiting timer does not keep
// the probe alive; once locked, it also keeps the timer and the this captured by action valid.
// Cancelling the timer or setting stopped ends the chain.
void SwarmProbe::every(asio::steady_timer &timer, milliseconds first,
                       std::function<milliseconds()> next, std::function<void()> action)
{
    timer.expires_after(first);
    std::weak_ptr<SwarmProbe> weak = shared_from_this();
    timer.async_wait([weak, &timer, next, action](const boost::system::error_code &error) {
        auto self = weak.lock();
        if (error || !self || self->stopped)
            return;
        action();
        self->every(timer, next(), next, action);
    });
}

// Starts four independent timers that do nothing but queue requests. The first poll comes exactly
// after delay; the others add a random phase, so that probes started together do not stay in step.
void SwarmProbe::start(milliseconds delay)
{
    const auto poll = scaled(options.pollIntervalS);
    every(
        pollTimer, delay, [poll]() { return poll; },
        [this]() {
            enqueue({Endpoint::Poll,
                     http::verb::get,
                     "/zezavive/v2/probes/" + code + "/requests",
                     {},
                     {}});
        });
    // The two files are read together once a minute, at a moment of the
    // probe's own.
    const auto killSwitch = scaled(options.killSwitchIntervalS);
    std::uniform_int_distribution<long long> within(0, killSwitch.count());
    every(
        killSwitchTimer, delay + milliseconds(within(random)),
        [killSwitch]() { return killSwitch; },
        [this]() {
            enqueue({Endpoint::KillSwitch, http::verb::get, "/zlkkillswitch/killall", {}, {}});
            enqueue({Endpoint::KillSwitch, http::verb::get, "/zlkkillswitch/" + code, {}, {}});
        });
    // A periodic cycle: network information, DNS, and a traceroute and a
    // UDP ping to each destination.
    const auto periodic = scaled(options.periodicIntervalS);
    // The phase covers a full period, so the posts are spread evenly from the beginning: with 1200
    // s between cycles, about one probe in twenty has its cycle within a given 60 s.
    std::uniform_int_distribution<long long> cycle(0, periodic.count());
    every(
        periodicTimer, delay + milliseconds(cycle(random)), [periodic]() { return periodic; },
        [this]() {
            postResult("netinfo", 2200);
            postResult("dns", 900);
            for (std::size_t d = 0; d < options.destinations; ++d) {
                postResult("traceroute", 3500);
                postResult("udpping", 1400);
            }
        });
    // The in-depth cycle comes 30 minutes to 2 hours after the last one; by
    // then only the tests that failed are due again.
    auto inDepth = [this]() {
        std::uniform_real_distribution<double> seconds(1800, 7200);
        return scaled(seconds(random));
    };
    // The first wait is drawn like the later ones, so no in-depth result comes before 1800 s
    // divided by the speed.
    every(inDepthTimer, delay + inDepth(), inDepth, [this]() {
        static const char *names[] = {"tcp", "sipalg", "icmpping", "natbindingtimeout"};
        static const std::size_t sizes[] = {600, 1800, 1200, 900};
        // The remainder wraps round the four names: the default of 2 posts tcp and sipalg, and a
        // fifth result would be tcp again.
        for (int r = 0; r < options.inDepthResults; ++r)
            postResult(names[r % 4], sizes[r % 4]);
    });
}

// Queues a single poll after delay and passes done true only for a 2xx answer. The handler holds
// the probe alive until the timer ends. postOnce() uses the same timer, so a second call before it
// fires cancels the first, whose done then gets false.
void SwarmProbe::pollOnce(milliseconds delay, std::function<void(bool)> done)
{
    onceTimer.expires_after(delay);
    auto self = shared_from_this();
    onceTimer.async_wait([self, done](const boost::system::error_code &error) {
        if (error || self->stopped) {
            done(false);
            return;
        }
        self->enqueue({Endpoint::Poll,
                       http::verb::get,
                       "/zezavive/v2/probes/" + self->code + "/requests",
                       {},
                       done});
    });
}

void SwarmProbe::postOnce(milliseconds delay, std::size_t bytes, std::function<void(bool)> done)
{
    onceTimer.expires_after(delay);
    auto self = shared_from_this();
    onceTimer.async_wait([self, bytes, done](const boost::system::error_code &error) {
        if (error || self->stopped) {
            done(false);
            return;
        }
        // The document is built when the timer fires, not when the post is planned, so waiting
        // probes hold no bodies in memory.
        self->enqueue({Endpoint::Result, http::verb::post, "/zezavive/udpping/",
                       resultDocument(self->code, self->random, bytes), done});
    });
}

void SwarmProbe::postResult(const std::string &name, std::size_t bytes)
{
    enqueue({Endpoint::Result,
             http::verb::post,
             "/zezavive/" + name + "/",
             resultDocument(code, random, bytes),
             {}});
}

void SwarmProbe::enqueue(Request next)
{
    queue.push_back(std::move(next));
    pump();
}

// Keeps one request in flight at a time: busy is set here and cleared when the request ends.
// Calling it with nothing to do has no effect, so enqueue() and finish() call it without checking.
// When busy is false, an existing stream has its handshake behind it.
void SwarmProbe::pump()
{
    if (busy || queue.empty() || stopped)
        return;
    busy = true;
    if (!stream)
        connect();
    else
        send();
}

void SwarmProbe::armDeadline()
{
    // Multiplying by the speed cancels the division in scaled(), so the limit stays 30 real
    // seconds at any speed; the server does not answer faster because the probe's timing is
    // shortened. Setting a new expiry also cancels the previous wait.
    deadline.expires_after(scaled(options.requestTimeoutS * options.speed));
    std::weak_ptr<SwarmProbe> weak = shared_from_this();
    std::weak_ptr<Stream> watched = stream;
    deadline.async_wait([weak, watched](const boost::system::error_code &error) {
        auto self = weak.lock();
        if (error || !self || self->stream != watched.lock())
            return;
        boost::system::error_code ignored;
        // Closing the socket makes the pending operation fail, and its own handler then calls
        // finish(). That handler tells a timeout from another error by the deadline having passed.
        self->stream->lowest_layer().close(ignored);
    });
}

void SwarmProbe::connect()
{
    stream = std::make_shared<Stream>(io, tls);
    ready = false;
    sessionTaken = false;
    SSL *ssl = stream->native_handle();
    // The host is a bare address, so the name for SNI and for the certificate check comes from
    // serverName.
    SSL_set_tlsext_host_name(ssl, options.serverName.c_str());
    stream->set_verify_callback(asio::ssl::host_name_verification(options.serverName));
    if (session)
        SSL_set_session(ssl, session);
    // The clock starts before the TCP connect, so a handshake's latency includes it. One deadline
    // covers both steps.
    began = steady_clock::now();
    armDeadline();
    // make_address() reads numeric addresses only and throws on a host name; nothing is resolved
    // here.
    const asio::ip::tcp::endpoint peer(asio::ip::make_address(options.host), options.port);
    auto self = shared_from_this();
    std::shared_ptr<Stream> mine = stream;
    stream->lowest_layer().async_connect(peer, [self,
                                                mine](const boost::system::error_code &error) {
        if (self->stream != mine)
            return;
        if (error) {
            self->finish(false, self->deadline.expiry() <= steady_clock::now()
                                    ? "connect timeout"
                                    : "connect: " + error.message());
            return;
        }
        // Without this, Nagle's algorithm could hold back small writes and add to the measured
        // latencies.
        self->stream->lowest_layer().set_option(asio::ip::tcp::no_delay(true));
        self->stream->async_handshake(
            asio::ssl::stream_base::client, [self, mine](const boost::system::error_code &error) {
                if (self->stream != mine)
                    return;
                if (error) {
                    self->finish(false, self->deadline.expiry() <= steady_clock::now()
                                            ? "handshake timeout"
                                            : "handshake: " + error.message());
                    return;
                }
                self->resumed = SSL_session_reused(self->stream->native_handle()) == 1;
                self->recorder.record(
                    Endpoint::Handshake,
                    duration<double, std::milli>(steady_clock::now() - self->began).count());
                self->ready = true;
                self->send();
            });
    });
}

void SwarmProbe::send()
{
    // The request stays at the front of the queue until finish() or disconnect() removes it, so
    // the reference holds while the message is built.
    const Request &next = queue.front();
    request = {};
    request.method(next.method);
    request.target(next.target);
    request.version(11);
    request.set(http::field::host, options.serverName);
    request.set(http::field::user_agent, "Mozilla/5.0");
    request.set(http::field::connection, "Keep-Alive");
    // The probe's own (kill-switch files are open) credentials: after the
    // first challenge Qt sends them with every request on its own.
    if (next.endpoint != Endpoint::KillSwitch)
        request.set(http::field::authorization, authorization);
    if (next.method == http::verb::post) {
        request.set(http::field::content_type, "application/json");
        request.body() = next.body;
    }
    request.prepare_payload();
    response = {};
    // The clock starts anew, so a request that had to connect first does not count the handshake
    // in its own latency.
    began = steady_clock::now();
    armDeadline();
    auto self = shared_from_this();
    std::shared_ptr<Stream> mine = stream;
    http::async_write(
        *stream, request, [self, mine](const boost::system::error_code &error, std::size_t) {
            if (self->stream != mine)
                return;
            if (error) {
                self->finish(false, "write: " + error.message());
                return;
            }
            http::async_read(*self->stream, self->buffer, self->response,
                             [self, mine](const boost::system::error_code &error, std::size_t) {
                                 if (self->stream != mine)
                                     return;
                                 if (error) {
                                     self->finish(false,
                                                  self->deadline.expiry() <= steady_clock::now()
                                                      ? "timeout"
                                                      : "read: " + error.message());
                                     return;
                                 }
                                 self->finish(true, {});
                             });
        });
}

// Ends the request in flight. An answer is recorded with its latency whatever its status, while a
// request without an answer counts only as a failure and costs the connection.
void SwarmProbe::finish(bool ok, const std::string &failure)
{
    deadline.cancel();
    Request done = std::move(queue.front());
    queue.pop_front();
    busy = false;
    bool success = ok;
    if (ok) {
        const unsigned status = response.result_int();
        // A 404 on a kill-switch file is a normal answer and does not count as a failure.
        const bool expected = (status >= 200 && status < 300) ||
                              (done.endpoint == Endpoint::KillSwitch && status == 404);
        recorder.record(done.endpoint,
                        duration<double, std::milli>(steady_clock::now() - began).count());
        if (!expected) {
            recorder.fail(std::string(endpointName(done.endpoint)) + " HTTP " +
                          std::to_string(status));
            success = false;
        }
        // TLS 1.3 hands its ticket over after the handshake: take it once
        // the first answer has come.
        if (!sessionTaken) {
            // SSL_get1_session() returns a reference that the probe owns, so the one held before
            // is released first.
            if (SSL_SESSION *latest = SSL_get1_session(stream->native_handle())) {
                if (session)
                    SSL_SESSION_free(session);
                session = latest;
            }
            sessionTaken = true;
        }
        // The server will close this line, so it is dropped now and the next request connects
        // anew.
        if (!response.keep_alive()) {
            forget();
            ready = false;
        }
    } else {
        recorder.fail(std::string(endpointName(done.endpoint)) + " " + failure);
        forget();
        ready = false;
    }
    buffer.clear();
    // The callback runs after the request has left the queue and busy is cleared, so it may queue
    // another one itself.
    if (done.done)
        done.done(success);
    pump();
}

void SwarmProbe::forget()
{
    if (!stream)
        return;
    // The line is gone, not the session: a probe keeps its ticket across a
    // connection that ended without a close_notify, and OpenSSL would
    // otherwise mark the shared session as not resumable when it frees it.
    SSL_set_shutdown(stream->native_handle(), SSL_SENT_SHUTDOWN | SSL_RECEIVED_SHUTDOWN);
    boost::system::error_code ignored;
    stream->lowest_layer().close(ignored);
    // With the stream gone, handlers still pending find that theirs is not the current one and
    // return, so a request does not end twice.
    stream.reset();
}

// Drops the line but keeps the TLS session. The handlers of a request in flight will no longer
// reach finish(), so its failure and callback are dealt with here. Requests behind it stay queued
// until the next enqueue().
void SwarmProbe::disconnect()
{
    if (busy && !queue.empty()) {
        Request lost = std::move(queue.front());
        queue.pop_front();
        busy = false;
        recorder.fail("dropped by the swarm");
        if (lost.done)
            lost.done(false);
    }
    forget();
    ready = false;
}

void SwarmProbe::stop()
{
    stopped = true;
    for (auto *timer :
         {&pollTimer, &killSwitchTimer, &periodicTimer, &inDepthTimer, &onceTimer, &deadline})
        timer->cancel();
    // Emptied before disconnect(), which then only closes the line: a request cut off by the end
    // of the run is not recorded as a failure, and its callback is not called.
    queue.clear();
    busy = false;
    disconnect();
}

} // namespace Swarm
