#include "prequalendpoint.h"

#include "common/serverlog.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>
#include <QUrl>
#include <QUuid>

namespace {

const char servicePath[] = "/zezavive/prequal/v1/";

using HttpMessage::json;

} // namespace

bool PrequalEndpoint::handles(const HttpRequest &request) const
{
    return request.path.startsWith(servicePath);
}

HttpResponse PrequalEndpoint::handle(const HttpRequest &request)
{
    static const QRegularExpression creationPath(
        QStringLiteral("^/zezavive/prequal/v1/probes/([^/]+)/prequals$"));

    received.append(request);
    if (mode == Mode::DemandAuthentication) {
        HttpResponse challenge =
            json(401, {{QStringLiteral("error"), QStringLiteral("unauthorized")}});
        challenge.headers.append(
            qMakePair(QByteArray("WWW-Authenticate"), QByteArray("Basic realm=\"prequal\"")));
        return challenge;
    }

    const QRegularExpressionMatch creation = creationPath.match(QString::fromLatin1(request.path));
    if (request.method != "POST" || !creation.hasMatch())
        return json(404, {{QStringLiteral("error"), QStringLiteral("not found")}});

    if (mode == Mode::Scripted) {
        HttpResponse response;
        response.status = scriptedStatus;
        response.body = scriptedBody;
        return response;
    }
    const QString id = QUuid::createUuid().toString(QUuid::WithoutBraces);
    created.append(id);
    serverLog(QStringLiteral("cloud: pre-qualification %1 created for %2")
                  .arg(id, QUrl::fromPercentEncoding(creation.captured(1).toLatin1())));
    return json(200, {{QStringLiteral("id"), id}});
}

void PrequalEndpoint::setReply(int status, const QByteArray &body)
{
    mode = Mode::Scripted;
    scriptedStatus = status;
    scriptedBody = body;
}

void PrequalEndpoint::demandAuthentication()
{
    mode = Mode::DemandAuthentication;
}
