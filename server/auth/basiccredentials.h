#pragma once

#include <QByteArray>
#include <QString>

#include <optional>
#include <string>

namespace Cloud {

// The user and password of an "Authorization: Basic ..." header.
struct BasicCredentials
{
    QString user;
    QByteArray password;

    // Empty for anything but a well-formed Basic header of sane size.
    static std::optional<BasicCredentials> parse(const std::string &header);
};

} // namespace Cloud
