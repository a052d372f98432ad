#pragma once

#include <boost/asio/ssl/context.hpp>

#include <memory>
#include <string>

namespace Cloud {

// A server TLS context from PEM files: TLS 1.2 and later only, the
// certificate file read as a chain so that clients get the intermediates.
// Session tickets stay on so that a reconnecting probe resumes cheaply.
std::unique_ptr<boost::asio::ssl::context> makeServerTlsContext(const std::string &certificateFile,
                                                                const std::string &keyFile,
                                                                std::string *error);

} // namespace Cloud
