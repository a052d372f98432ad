#pragma once

#include <QStringList>
#include <QUrlQuery>

#include <optional>
#include <string>

namespace Cloud {

// A request's path as decoded segments and its query. "/a/b/" and "/a/b"
// give the same segments: the probe posts results with a trailing slash.
struct RequestTarget
{
    QStringList segments;
    QUrlQuery query;

    // Empty for a target that is not an absolute path, too long, or holds
    // a segment that decodes to "." or ".." or to a control character.
    static std::optional<RequestTarget> parse(const std::string &target);

    bool is(std::initializer_list<const char *> path) const;
    QString queryValue(const QString &key) const;
};

} // namespace Cloud
