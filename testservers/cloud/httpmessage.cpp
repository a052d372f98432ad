#include "httpmessage.h"

#include <QJsonDocument>
#include <QList>

namespace HttpMessage {

namespace {

QByteArray reasonPhrase(int status)
{
    switch (status) {
    case 200:
        return "OK";
    case 201:
        return "Created";
    case 204:
        return "No Content";
    case 400:
        return "Bad Request";
    case 401:
        return "Unauthorized";
    case 404:
        return "Not Found";
    case 405:
        return "Method Not Allowed";
    case 500:
        return "Internal Server Error";
    default:
        return "Status";
    }
}

} // namespace

ParseResult takeRequest(QByteArray &buffer, HttpRequest *request)
{
    const int headerEnd = buffer.indexOf("\r\n\r\n");
    if (headerEnd < 0)
        return buffer.size() > maxHeaderBytes ? ParseResult::Bad : ParseResult::Incomplete;
    if (headerEnd > maxHeaderBytes)
        return ParseResult::Bad;

    const QList<QByteArray> lines = buffer.left(headerEnd).split('\n');
    const QList<QByteArray> requestLine = lines.constFirst().trimmed().split(' ');
    if (requestLine.size() != 3 || !requestLine.at(2).startsWith("HTTP/1."))
        return ParseResult::Bad;

    HttpRequest read;
    read.method = requestLine.at(0);
    read.path = requestLine.at(1);
    for (int i = 1; i < lines.size(); ++i) {
        const QByteArray line = lines.at(i).trimmed();
        const int colon = line.indexOf(':');
        if (colon <= 0)
            return ParseResult::Bad;
        read.headers.insert(line.left(colon).trimmed().toLower(), line.mid(colon + 1).trimmed());
    }
    if (read.headers.contains("transfer-encoding"))
        return ParseResult::Bad;

    bool ok = true;
    const qlonglong length = read.headers.value("content-length", "0").toLongLong(&ok);
    if (!ok || length < 0 || length > maxBodyBytes)
        return ParseResult::Bad;
    const int total = headerEnd + 4 + int(length);
    if (buffer.size() < total)
        return ParseResult::Incomplete;

    read.body = buffer.mid(headerEnd + 4, int(length));
    buffer.remove(0, total);
    *request = read;
    return ParseResult::Complete;
}

QByteArray encodeResponse(const HttpResponse &response)
{
    const QByteArray reason =
        response.reason.isEmpty() ? reasonPhrase(response.status) : response.reason;
    QByteArray encoded = "HTTP/1.1 " + QByteArray::number(response.status) + ' ' + reason + "\r\n";
    encoded += "Content-Type: " + response.contentType + "\r\n";
    encoded += "Content-Length: " + QByteArray::number(response.body.size()) + "\r\n";
    for (const auto &header : response.headers)
        encoded += header.first + ": " + header.second + "\r\n";
    encoded += "\r\n";
    encoded += response.body;
    return encoded;
}

HttpResponse json(int status, const QJsonObject &body)
{
    HttpResponse response;
    response.status = status;
    response.body = QJsonDocument(body).toJson(QJsonDocument::Compact);
    return response;
}

} // namespace HttpMessage
