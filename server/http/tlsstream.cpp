#include "http/tlsstream.h"

#include <boost/asio/ssl/error.hpp>

#include <openssl/err.h>

#include <cerrno>

namespace Cloud {

namespace asio = boost::asio;

TlsStream::TlsStream(Socket socket, asio::ssl::context &context)
    : socket(std::move(socket)), ssl(SSL_new(context.native_handle()))
{
    boost::system::error_code ignored;
    this->socket.non_blocking(true, ignored);
    if (ssl) {
        // The socket stays the owner of its descriptor.
        SSL_set_fd(ssl.get(), static_cast<int>(this->socket.native_handle()));
        // A record's header and body in one read, not two; the buffer is
        // still given back once it holds nothing.
        SSL_set_read_ahead(ssl.get(), 1);
        SSL_set_accept_state(ssl.get());
    }
}

TlsStream::~TlsStream() = default;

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
    return outcomeOf(SSL_do_handshake(ssl.get()), 0);
}

TlsStream::Outcome TlsStream::readStep(void *data, std::size_t size)
{
    if (size == 0)
        return {};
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
    if (waited || SSL_has_pending(ssl.get()))
        return {};
    Outcome outcome;
    outcome.want = Want::Read;
    return outcome;
}

TlsStream::Outcome TlsStream::shutdownStep()
{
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
