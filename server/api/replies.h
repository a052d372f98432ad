#pragma once

#include "http/httpservice.h"

#include <QByteArray>
#include <QJsonArray>
#include <QJsonObject>
#include <QString>

namespace Cloud {

// The answers the APIs give, always with a type and never cached.
namespace Replies {

HttpResponse json(boost::beast::http::status status, const QJsonObject &body);
HttpResponse jsonArray(boost::beast::http::status status, const QJsonArray &body);
// {"error": message} with the status.
HttpResponse problem(boost::beast::http::status status, const QString &message);
HttpResponse bytes(boost::beast::http::status status, const QByteArray &body,
                   const char *contentType);
// 401 with the Basic challenge the probe answers.
HttpResponse basicChallenge();

} // namespace Replies

} // namespace Cloud
