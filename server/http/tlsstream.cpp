#include "http/tlsstream.h"

#include <boost/asio/ssl/error.hpp>

#include <openssl/crypto.h>
#include <openssl/err.h>

#include <cerrno>
#include <cstring>

namespace Cloud {

namespace asio = boost::asio;

TlsStream::TlsStream(Socket socket, asio::ssl::context &context)
    : socket(std::move(socket)), ssl(SSL_new(context.native_handle())),
      handover(std::make_unique<Handover>())
{
    boost::system::error_code ignored;
    this->socket.non_blocking(true, ignored);
    if (ssl) {
        // The socket stays the owner of its descriptor.
        SSL_set_fd(ssl.get(), static_cast<int>(this->socket.native_handle()));
        // No reading ahead during the handshake: what follows the client's
        // Finished (its first request, often) stays in the socket for
        // whoever reads the records afterwards.
        SSL_set_read_ahead(ssl.get(), 0);
        SSL_set_app_data(ssl.get(), this);
        SSL_set_msg_callback(ssl.get(), &TlsStream::onMessage);
        SSL_set_msg_callback_arg(ssl.get(), this);
        SSL_set_accept_state(ssl.get());
    }
}

TlsStream::~TlsStream() = default;

TlsStream::Handover::~Handover()
{
    OPENSSL_cleanse(clientSecret, sizeof clientSecret);
    OPENSSL_cleanse(serverSecret, sizeof serverSecret);
}

void TlsStream::prepare(asio::ssl::context &context)
{
    SSL_CTX_set_keylog_callback(context.native_handle(), &TlsStream::onKeyLog);
}

// OpenSSL hands out a connection's secrets only as key log lines: "LABEL
// <client random> <secret>", all hex. Nothing of them is written anywhere.
void TlsStream::onKeyLog(const SSL *ssl, const char *line)
{
    auto *stream = static_cast<TlsStream *>(SSL_get_app_data(ssl));
    if (!stream || !stream->handover)
        return;
    Handover &handover = *stream->handover;
    std::uint8_t *secret = nullptr;
    std::size_t *secretSize = nullptr;
    static const char client[] = "CLIENT_TRAFFIC_SECRET_0 ";
    static const char server[] = "SERVER_TRAFFIC_SECRET_0 ";
    if (std::strncmp(line, client, sizeof client - 1) == 0) {
        secret = handover.clientSecret;
        secretSize = &handover.clientSecretSize;
    } else if (std::strncmp(line, server, sizeof server - 1) == 0) {
        // Logged as the server moves to it: every record it writes from now
        // on counts towards the key's sequence.
        secret = handover.serverSecret;
        secretSize = &handover.serverSecretSize;
        handover.serverKeyInUse = true;
        handover.recordsWritten = 0;
    } else {
        return;
    }
    const char *hex = std::strchr(line + std::strlen(client), ' ');
    *secretSize = 0;
    if (!hex)
        return;
    ++hex;
    std::size_t size = std::strlen(hex) / 2;
    if (size > sizeof handover.clientSecret || std::strlen(hex) % 2 != 0)
        return;
    for (std::size_t i = 0; i < size; ++i) {
        const int high = OPENSSL_hexchar2int(static_cast<unsigned char>(hex[2 * i]));
        const int low = OPENSSL_hexchar2int(static_cast<unsigned char>(hex[2 * i + 1]));
        if (high < 0 || low < 0)
            return;
        secret[i] = static_cast<std::uint8_t>(high << 4 | low);
    }
    *secretSize = size;
}

// Counts the records each way under the traffic keys, so that the record
// layer takes over each key at the right place in its sequence.
void TlsStream::onMessage(int written, int, int contentType, const void *data, std::size_t size,
                          SSL *, void *arg)
{
    auto *stream = static_cast<TlsStream *>(arg);
    if (!stream || !stream->handover)
        return;
    Handover &handover = *stream->handover;
    if (contentType == SSL3_RT_HEADER) {
        if (written)
            ++handover.recordsWritten;
        else
            ++handover.recordsRead;
    } else if (contentType == SSL3_RT_HANDSHAKE && !written && size > 0 &&
               static_cast<const std::uint8_t *>(data)[0] == SSL3_MT_FINISHED) {
        handover.clientFinished = true;
        handover.recordsRead = 0;
    }
}

// Called once the handshake is over. Anything out of the ordinary (older
// TLS, a suite the record layer does not know, a record already read past
// the client's Finished) leaves the connection with OpenSSL.
void TlsStream::handOver()
{
    const std::unique_ptr<Handover> state = std::move(handover);
    SSL_set_msg_callback(ssl.get(), nullptr);
    const SSL_CIPHER *cipher = SSL_get_current_cipher(ssl.get());
    const std::uint16_t suite = cipher ? SSL_CIPHER_get_protocol_id(cipher) : 0;
    if (state && SSL_version(ssl.get()) == TLS1_3_VERSION && TlsRecordCipher::supports(suite) &&
        state->serverKeyInUse && state->clientFinished && state->recordsRead == 0 &&
        !SSL_has_pending(ssl.get())) {
        auto reader =
            std::make_unique<TlsRecordCipher>(suite, state->clientSecret, state->clientSecretSize);
        auto writer = std::make_unique<TlsRecordCipher>(
            suite, state->serverSecret, state->serverSecretSize, state->recordsWritten);
        if (reader->valid() && writer->valid()) {
            records = std::make_unique<TlsRecordLayer>(static_cast<int>(socket.native_handle()),
                                                       std::move(reader), std::move(writer));
            ssl.reset();
            return;
        }
    }
    // A record's header and body in one read, not two; the buffer is still
    // given back once it holds nothing.
    SSL_set_read_ahead(ssl.get(), 1);
}

void TlsStream::expire()
{
    expired = true;
    boost::system::error_code ignored;
    socket.cancel(ignored);
}

TlsStream::Outcome TlsStream::handshakeStep()
{
    if (!ssl)
        return {asio::error::no_memory};
    ERR_clear_error();
    errno = 0;
    const Outcome outcome = outcomeOf(SSL_do_handshake(ssl.get()), 0);
    if (!outcome.error && outcome.want == Want::Nothing)
        handOver();
    return outcome;
}

TlsStream::Outcome TlsStream::readStep(void *data, std::size_t size)
{
    if (size == 0)
        return {};
    if (records)
        return records->read(data, size);
    ERR_clear_error();
    errno = 0;
    std::size_t bytes = 0;
    const int result = SSL_read_ex(ssl.get(), data, size, &bytes);
    return outcomeOf(result, bytes);
}

TlsStream::Outcome TlsStream::writeStep(const void *data, std::size_t size)
{
    if (size == 0)
        return {};
    if (records)
        return records->write(data, size);
    ERR_clear_error();
    errno = 0;
    std::size_t bytes = 0;
    const int result = SSL_write_ex(ssl.get(), data, size, &bytes);
    return outcomeOf(result, bytes);
}

TlsStream::Outcome TlsStream::readableStep(bool waited)
{
    // A pipelining peer's next request may already be decrypted, or its
    // record read in part: then there is nothing to wait for. Once the
    // socket has something, TLS decides whether it is a request.
    if (waited || (records ? records->hasBuffered() : SSL_has_pending(ssl.get())))
        return {};
    Outcome outcome;
    outcome.want = Want::Read;
    return outcome;
}

TlsStream::Outcome TlsStream::shutdownStep()
{
    if (records)
        return records->shutdown();
    ERR_clear_error();
    errno = 0;
    int result = SSL_shutdown(ssl.get());
    if (result == 0) // our alert is out; now the peer's
        result = SSL_shutdown(ssl.get());
    return result == 1 ? Outcome{} : outcomeOf(result, 0);
}

TlsStream::Outcome TlsStream::outcomeOf(int result, std::size_t bytes)
{
    if (result > 0)
        return {{}, bytes};
    const int lastErrno = errno;
    Outcome outcome;
    switch (SSL_get_error(ssl.get(), result)) {
    case SSL_ERROR_WANT_READ:
        outcome.want = Want::Read;
        break;
    case SSL_ERROR_WANT_WRITE:
        outcome.want = Want::Write;
        break;
    case SSL_ERROR_ZERO_RETURN:
        outcome.error = asio::error::eof;
        break;
    case SSL_ERROR_SYSCALL:
        // The socket failed, or closed without the closing alert.
        if (lastErrno != 0)
            outcome.error = boost::system::error_code(lastErrno, boost::system::system_category());
        else
            outcome.error = asio::ssl::error::stream_truncated;
        break;
    default: {
        const unsigned long code = ERR_get_error();
        if (ERR_GET_REASON(code) == SSL_R_UNEXPECTED_EOF_WHILE_READING)
            outcome.error = asio::ssl::error::stream_truncated;
        else if (code != 0)
            outcome.error =
                boost::system::error_code(static_cast<int>(code), asio::error::get_ssl_category());
        else
            outcome.error = asio::ssl::error::unspecified_system_error;
        break;
    }
    }
    return outcome;
}

} // namespace Cloud
