#pragma once

#include <QByteArray>
#include <QJsonObject>
#include <QList>
#include <QMap>
#include <QPair>

// The little of HTTP/1.1 the test cloud speaks: requests with a
// Content-Length body (no chunked uploads), responses with a JSON body.
struct HttpRequest
{
    QByteArray method;
    QByteArray path;
    QMap<QByteArray, QByteArray> headers; // names in lower case
    QByteArray body;
};

struct HttpResponse
{
    int status = 200;
    // Empty: the status's usual phrase.
    QByteArray reason;
    QByteArray body;
    QByteArray contentType = "application/json";
    QList<QPair<QByteArray, QByteArray>> headers;
};

namespace HttpMessage {

constexpr int maxHeaderBytes = 16 * 1024;
constexpr int maxBodyBytes = 4 * 1024 * 1024;

enum class ParseResult { Incomplete, Complete, Bad };

// Takes one request off the front of buffer when it is complete. Anything
// oversized or malformed is Bad, and the connection should be dropped.
ParseResult takeRequest(QByteArray &buffer, HttpRequest *request);

QByteArray encodeResponse(const HttpResponse &response);

// A response whose body is the object as compact JSON.
HttpResponse json(int status, const QJsonObject &body);

} // namespace HttpMessage
