#include "http/tlscontext.h"

#include "http/tlsstream.h"

namespace Cloud {

std::unique_ptr<boost::asio::ssl::context> makeServerTlsContext(const std::string &certificateFile,
                                                                const std::string &keyFile,
                                                                std::string *error)
{
    namespace ssl = boost::asio::ssl;
    auto context = std::make_unique<ssl::context>(ssl::context::tls_server);
    boost::system::error_code ec;
    context->set_options(ssl::context::default_workarounds | ssl::context::no_sslv2 |
                             ssl::context::no_sslv3 | ssl::context::no_tlsv1 |
                             ssl::context::no_tlsv1_1 | ssl::context::single_dh_use,
                         ec);
    // An idle kept-alive connection gives its TLS record buffers (some
    // 34 KiB) back until the probe's next request: most of a fleet's
    // connections are idle at any moment.
    SSL_CTX_set_mode(context->native_handle(), SSL_MODE_RELEASE_BUFFERS);
    TlsStream::prepare(*context);
    if (!ec)
        context->use_certificate_chain_file(certificateFile, ec);
    if (!ec)
        context->use_private_key_file(keyFile, ssl::context::pem, ec);
    if (ec) {
        *error = ec.message();
        return nullptr;
    }
    return context;
}

} // namespace Cloud
