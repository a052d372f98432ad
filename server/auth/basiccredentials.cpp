#include "auth/basiccredentials.h"

namespace Cloud {

std::optional<BasicCredentials> BasicCredentials::parse(const std::string &header)
{
    static const std::string scheme = "basic ";
    if (header.size() <= scheme.size() || header.size() > 1024)
        return std::nullopt;
    for (std::size_t i = 0; i < scheme.size(); ++i)
        if (std::tolower(static_cast<unsigned char>(header[i])) != scheme[i])
            return std::nullopt;
    const QByteArray encoded = QByteArray::fromStdString(header.substr(scheme.size())).trimmed();
    const auto result =
        QByteArray::fromBase64Encoding(encoded, QByteArray::AbortOnBase64DecodingErrors);
    if (!result)
        return std::nullopt;
    const QByteArray &decoded = result.decoded;
    const int colon = decoded.indexOf(':');
    if (colon <= 0)
        return std::nullopt;
    return BasicCredentials{QString::fromUtf8(decoded.left(colon)), decoded.mid(colon + 1)};
}

} // namespace Cloud
