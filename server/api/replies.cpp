#include "api/replies.h"

#include <QJsonDocument>

namespace Cloud {

namespace Replies {

namespace http = boost::beast::http;

HttpResponse bytes(http::status status, const QByteArray &body, const char *contentType)
{
    HttpResponse response{status, 11};
    response.set(http::field::content_type, contentType);
    response.set(http::field::cache_control, "no-store");
    response.set("X-Content-Type-Options", "nosniff");
    response.body().assign(body.constData(), static_cast<std::size_t>(body.size()));
    response.keep_alive(true);
    return response;
}

HttpResponse json(http::status status, const QJsonObject &body)
{
    return bytes(status, QJsonDocument(body).toJson(QJsonDocument::Compact), "application/json");
}

HttpResponse jsonArray(http::status status, const QJsonArray &body)
{
    return bytes(status, QJsonDocument(body).toJson(QJsonDocument::Compact), "application/json");
}

HttpResponse problem(http::status status, const QString &message)
{
    return json(status, QJsonObject{{QStringLiteral("error"), message}});
}

HttpResponse basicChallenge()
{
    HttpResponse response =
        problem(http::status::unauthorized, QStringLiteral("authentication required"));
    response.set(http::field::www_authenticate, "Basic realm=\"qova-cloud\", charset=\"UTF-8\"");
    return response;
}

} // namespace Replies

} // namespace Cloud
