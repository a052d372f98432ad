#pragma once

#include <boost/asio/compose.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/ssl/context.hpp>
#include <boost/beast/core/buffers_prefix.hpp>
#include <boost/beast/core/error.hpp>

#include "http/tlsrecordlayer.h"

#include <openssl/ssl.h>

#include <cstddef>
#include <cstdint>
#include <memory>
#include <type_traits>

namespace Cloud {

// The server's side of one TLS connection, with OpenSSL reading and writing
// the non-blocking socket itself and the socket's readiness waited for in
// between. Once a TLS 1.3 handshake is over, the connection's traffic
// secrets and record counts go to a TlsRecordLayer and OpenSSL's connection
// object (13 KiB) is freed: a kept-alive connection of an idle probe then
// holds its socket, two ciphers and nothing else. Connections of older TLS
// stay with OpenSSL, which gives its record buffers back whenever no record
// is in flight. It reads and writes as Beast's streams do, so that Beast
// parses and serialises HTTP on it. One operation of each kind at a time,
// all on the socket's executor.
class TlsStream
{
public:
    using executor_type = boost::asio::ip::tcp::socket::executor_type;
    using Socket = boost::asio::ip::tcp::socket;

    TlsStream(Socket socket, boost::asio::ssl::context &context);
    ~TlsStream();
    TlsStream(const TlsStream &) = delete;
    TlsStream &operator=(const TlsStream &) = delete;

    // Lets the streams on `context` learn their connections' traffic
    // secrets, which they keep in memory only, to take over the records.
    static void prepare(boost::asio::ssl::context &context);

    executor_type get_executor() { return socket.get_executor(); }
    Socket &lowestLayer() { return socket; }
    // Whether the handshake handed the records over (tests and metrics).
    bool ownsRecords() const { return records != nullptr; }

    // Ends whatever operation is pending, and any started later, with
    // beast::error::timeout; the connection is then good for nothing more.
    void expire();

    template <class Handler> auto async_handshake(Handler &&handler)
    {
        return start<void(boost::system::error_code)>([this](bool) { return handshakeStep(); },
                                                      std::forward<Handler>(handler));
    }

    template <class MutableBufferSequence, class Handler>
    auto async_read_some(const MutableBufferSequence &buffers, Handler &&handler)
    {
        // Beast reads into one buffer at a time; a record fills the first.
        boost::asio::mutable_buffer first;
        for (auto it = boost::asio::buffer_sequence_begin(buffers);
             it != boost::asio::buffer_sequence_end(buffers) && first.size() == 0; ++it)
            first = *it;
        return start<void(boost::system::error_code, std::size_t)>(
            [this, first](bool) { return readStep(first.data(), first.size()); },
            std::forward<Handler>(handler));
    }

    template <class ConstBufferSequence, class Handler>
    auto async_write_some(const ConstBufferSequence &buffers, Handler &&handler)
    {
        // An HTTP header arrives as many small pieces: one record for up to
        // a record's worth of them, not a record each. OpenSSL wants the
        // same bytes at the same place when it asks to be called again.
        auto piece = boost::beast::buffers_prefix(TlsRecordCipher::largestPlaintext, buffers);
        const std::size_t size = boost::asio::buffer_size(piece);
        std::unique_ptr<char[]> staged(new char[size]);
        boost::asio::buffer_copy(boost::asio::buffer(staged.get(), size), piece);
        return start<void(boost::system::error_code, std::size_t)>(
            [this, staged = std::move(staged), size](bool) {
                return writeStep(staged.get(), size);
            },
            std::forward<Handler>(handler));
    }

    // Completes when the peer has sent something or a record is already
    // buffered: an idle connection waits here before anything is read.
    template <class Handler> auto async_wait_readable(Handler &&handler)
    {
        return start<void(boost::system::error_code)>(
            [this](bool waited) { return readableStep(waited); }, std::forward<Handler>(handler));
    }

    // Sends the closing alert and waits for the peer's, as far as the
    // deadline lets it.
    template <class Handler> auto async_shutdown(Handler &&handler)
    {
        return start<void(boost::system::error_code)>([this](bool) { return shutdownStep(); },
                                                      std::forward<Handler>(handler));
    }

private:
    // One step on the socket: done, failed, or waiting for it.
    using Want = TlsRecordLayer::Want;
    using Outcome = TlsRecordLayer::Outcome;
    struct SslDeleter
    {
        void operator()(SSL *ssl) const { SSL_free(ssl); }
    };

    Outcome handshakeStep();
    Outcome readStep(void *data, std::size_t size);
    Outcome writeStep(const void *data, std::size_t size);
    Outcome readableStep(bool waited);
    Outcome shutdownStep();
    Outcome outcomeOf(int result, std::size_t bytes);
    void handOver();
    static void onKeyLog(const SSL *ssl, const char *line);
    static void onMessage(int written, int version, int contentType, const void *data,
                          std::size_t size, SSL *ssl, void *stream);

    // Calls the step until OpenSSL has what it needs, waiting for the
    // socket between calls; a step that is done at once completes through
    // the executor, never inside the call that started it.
    template <class Step, class Signature> class Operation
    {
    public:
        Operation(TlsStream &stream, Step step) : stream(stream), step(std::move(step)) {}

        template <class Self> void operator()(Self &self, boost::system::error_code waited = {})
        {
            if (state == State::Completing)
                return finish(self);
            if (waited) {
                outcome = {stream.expired ? boost::beast::error::timeout : waited, 0};
                return finish(self);
            }
            if (stream.expired) {
                outcome = {boost::beast::error::timeout, 0};
            } else {
                outcome = step(state == State::Waiting);
                if (outcome.want != Want::Nothing) {
                    state = State::Waiting;
                    stream.socket.async_wait(outcome.want == Want::Read ? Socket::wait_read
                                                                        : Socket::wait_write,
                                             std::move(self));
                    return;
                }
            }
            if (state == State::Waiting)
                return finish(self);
            state = State::Completing;
            boost::asio::post(stream.socket.get_executor(), std::move(self));
        }

    private:
        enum class State { Starting, Waiting, Completing };

        template <class Self> void finish(Self &self)
        {
            if constexpr (std::is_same_v<Signature, void(boost::system::error_code)>)
                self.complete(outcome.error);
            else
                self.complete(outcome.error, outcome.bytes);
        }

        TlsStream &stream;
        Step step;
        State state = State::Starting;
        Outcome outcome;
    };

    template <class Signature, class Step, class Handler> auto start(Step step, Handler &&handler)
    {
        return boost::asio::async_compose<Handler, Signature>(
            Operation<Step, Signature>(*this, std::move(step)), handler, socket);
    }

    // What the handshake tells of the connection's state once it is over.
    struct Handover
    {
        ~Handover();
        std::uint8_t clientSecret[48];
        std::size_t clientSecretSize = 0;
        std::uint8_t serverSecret[48];
        std::size_t serverSecretSize = 0;
        bool serverKeyInUse = false; // our records are under the traffic key
        bool clientFinished = false; // and the peer's are from now on
        std::uint64_t recordsWritten = 0;
        std::uint64_t recordsRead = 0;
    };

    Socket socket;
    std::unique_ptr<SSL, SslDeleter> ssl;
    std::unique_ptr<Handover> handover;
    std::unique_ptr<TlsRecordLayer> records;
    bool expired = false;
};

} // namespace Cloud
