#include "cloudsimulator.h"

#include "common/serverlog.h"
#include "common/testcertificates.h"
#include "tlsfront.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QJsonDocument>
#include <QRegularExpression>
#include <QUrl>
#include <QUuid>

namespace {

using HttpMessage::json;

} // namespace

CloudSimulator::CloudSimulator(const TestCertificates &certificates, bool untrusted,
                               QObject *parent)
    : QObject(parent),
      server(untrusted ? certificates.untrustedCertificate() : certificates.certificate(),
             untrusted ? certificates.untrustedKey() : certificates.key(),
             [this](const HttpRequest &request) {
                 HttpResponse response = handle(request);
                 if (!reason.isEmpty())
                     response.reason = reason;
                 return response;
             }),
      untrusted(untrusted)
{
}

bool CloudSimulator::listen(const QHostAddress &address, quint16 port)
{
    host = address.toString();
    if (TlsFront::isConfigured() && address == QHostAddress::LocalHost && port == 0) {
        server.setPlainText(true);
        frontPort = TlsFront::listen(&server, untrusted);
        return frontPort != 0;
    }
    return server.listen(address, port);
}

quint16 CloudSimulator::port() const
{
    return frontPort != 0 && !plainHttp ? frontPort : server.serverPort();
}

QUrl CloudSimulator::base(const QString &path) const
{
    QUrl url;
    url.setScheme(plainHttp ? QStringLiteral("http") : QStringLiteral("https"));
    url.setHost(host);
    url.setPort(port());
    url.setPath(path);
    return url;
}

QUrl CloudSimulator::apiBase() const
{
    return base(QStringLiteral("/zezavive/v2/"));
}

QUrl CloudSimulator::resultIngesterBase() const
{
    return base(QStringLiteral("/zezavive/"));
}

QUrl CloudSimulator::killSwitchBase() const
{
    return base(QStringLiteral("/zlkkillswitch/"));
}

void CloudSimulator::setKillSwitchStatus(const QString &fileName, int status)
{
    killSwitchStatus.insert(fileName, status);
}

void CloudSimulator::removeKillSwitch(const QString &fileName)
{
    killSwitchStatus.remove(fileName);
}

QUrl CloudSimulator::systemCodeHashMapBase() const
{
    return base(QStringLiteral("/zezavive/"));
}

bool CloudSimulator::handleKillSwitch(const HttpRequest &request, HttpResponse *response)
{
    static const QRegularExpression killSwitchPath(QStringLiteral("^/zlkkillswitch/([^/]+)$"));
    const QRegularExpressionMatch match =
        killSwitchPath.match(QUrl::fromPercentEncoding(request.path));
    if (request.method != "GET" || !match.hasMatch())
        return false;
    const QString fileName = match.captured(1);
    response->contentType = "text/plain";
    if (killSwitchStatus.contains(fileName)) {
        response->status = killSwitchStatus.value(fileName);
        response->body = "kill switch\n";
    } else if (!killSwitchFolder.isEmpty() && fileName != QLatin1String("..") &&
               fileName != QLatin1String(".") &&
               QFile::exists(QDir(killSwitchFolder).filePath(fileName))) {
        QFile file(QDir(killSwitchFolder).filePath(fileName));
        response->status = file.open(QIODevice::ReadOnly) ? 200 : 403;
        response->body = file.read(64 * 1024);
    } else {
        response->status = 404;
        response->body = "not found\n";
    }
    serverLog(
        QStringLiteral("cloud: kill switch %1 answered %2").arg(fileName).arg(response->status));
    return true;
}

bool CloudSimulator::handleSystemCodeHashMap(const HttpRequest &request, HttpResponse *response)
{
    if (request.method != "POST" || request.path != "/zezavive/syscodehashmap/")
        return false;
    const QJsonDocument document = QJsonDocument::fromJson(request.body);
    if (!document.isObject()) {
        *response = json(400, {{QStringLiteral("error"), QStringLiteral("not a JSON object")}});
        return true;
    }
    serverLog(QStringLiteral("cloud: system code mapping %1")
                  .arg(QString::fromUtf8(QJsonDocument(document).toJson(QJsonDocument::Compact))));
    receivedMappings.append(document.object());
    emit mappingReceived(document.object());
    *response = json(201, {{QStringLiteral("status"), QStringLiteral("stored")}});
    return true;
}

QUrl CloudSimulator::prequalBase() const
{
    return base(QStringLiteral("/"));
}

HttpResponse CloudSimulator::handle(const HttpRequest &request)
{
    static const QRegularExpression resultPath(QStringLiteral("^/zezavive/([a-z]+)/$"));

    receivedRequests.append(request);
    const QString path = QUrl::fromPercentEncoding(request.path);
    const QString rawPath = QString::fromLatin1(request.path);
    serverLog(QStringLiteral("cloud: %1 %2").arg(QString::fromLatin1(request.method), path));

    HttpResponse response;
    if (handleKillSwitch(request, &response) || handleSystemCodeHashMap(request, &response))
        return response;
    if (prequalEndpoint.handles(request))
        return prequalEndpoint.handle(request);
    if (isClientApiRequest(request))
        return handleClientApi(request);

    const QRegularExpressionMatch result = resultPath.match(rawPath);
    if (request.method == "POST" && result.hasMatch()) {
        QJsonParseError error;
        const QJsonDocument document = QJsonDocument::fromJson(request.body, &error);
        if (!document.isObject())
            return json(400, {{QStringLiteral("error"), error.errorString()}});
        serverLog(QStringLiteral("cloud: result %1 %2")
                      .arg(result.captured(1), QString::fromUtf8(QJsonDocument(document).toJson(
                                                   QJsonDocument::Compact))));
        receivedResults.append({result.captured(1), document.object()});
        emit resultReceived(result.captured(1), document.object());
        return json(201, {{QStringLiteral("status"), QStringLiteral("stored")}});
    }

    return json(404, {{QStringLiteral("error"), QStringLiteral("not found")}});
}

// The client API: everything below /zezavive/v2/, behind Basic authentication.

bool CloudSimulator::isClientApiRequest(const HttpRequest &request) const
{
    return request.path.startsWith("/zezavive/v2/");
}

bool CloudSimulator::isAuthorized(const HttpRequest &request) const
{
    const QByteArray expected = "Basic " + (user + QLatin1Char(':') + password).toUtf8().toBase64();
    return request.headers.value("authorization") == expected;
}

HttpResponse CloudSimulator::handleClientApi(const HttpRequest &request)
{
    static const QRegularExpression requestsPath(
        QStringLiteral("^/zezavive/v2/probes/([^/]*)/requests$"));
    static const QRegularExpression acknowledgementPath(
        QStringLiteral("^/zezavive/v2/probes/([^/]*)/requests/([^/]*)/execution-state$"));

    if (!isAuthorized(request)) {
        serverLog(QStringLiteral("cloud: %1 credentials, 401")
                      .arg(request.headers.contains("authorization") ? QStringLiteral("wrong")
                                                                     : QStringLiteral("no")));
        HttpResponse challenge =
            json(401, {{QStringLiteral("error"), QStringLiteral("unauthorized")}});
        challenge.headers.append(
            qMakePair(QByteArray("WWW-Authenticate"), QByteArray("Basic realm=\"zezavive\"")));
        return challenge;
    }

    const QString rawPath = QString::fromLatin1(request.path);
    if (request.method == "GET" && rawPath == QLatin1String("/zezavive/v2/health"))
        return json(200, {{QStringLiteral("status"), QStringLiteral("UP")}});

    if (request.method == "GET" && rawPath == QLatin1String("/zezavive/v2/targets")) {
        HttpResponse response;
        response.status = targetsStatus;
        response.body = targetsBody;
        return response;
    }

    if (request.method == "GET" && requestsPath.match(rawPath).hasMatch()) {
        ++polls;
        emit commandRequestsPolled();
        return commandRequestsReply();
    }

    const QRegularExpressionMatch acknowledgement = acknowledgementPath.match(rawPath);
    if (request.method == "PUT" && acknowledgement.hasMatch()) {
        const QJsonObject body = QJsonDocument::fromJson(request.body).object();
        const QString state = body.value(QStringLiteral("executionState")).toString();
        const QString requestId = QUrl::fromPercentEncoding(acknowledgement.captured(2).toLatin1());
        // A repeating command stays listed while it repeats.
        if (state != QLatin1String("PENDING"))
            acknowledgedIds.insert(requestId);
        receivedAcknowledgements.append(
            {QUrl::fromPercentEncoding(acknowledgement.captured(1).toLatin1()), requestId, state,
             body});
        serverLog(QStringLiteral("cloud: request %1 acknowledged %2").arg(requestId, state));
        emit acknowledgementReceived(requestId, state);
        return json(200, body);
    }

    return json(404, {{QStringLiteral("error"), QStringLiteral("not found")}});
}

HttpResponse CloudSimulator::commandRequestsReply() const
{
    static const QRegularExpression relative(QStringLiteral("^now(?:([+-]\\d+))?$"));
    const QDateTime now = QDateTime::currentDateTimeUtc();
    QJsonArray items;
    for (const QJsonValue &value : commandRequests) {
        QJsonObject item = value.toObject();
        if (!relistAcknowledged &&
            acknowledgedIds.contains(item.value(QStringLiteral("id")).toString()))
            continue;
        for (const QString &key : {QStringLiteral("timestamp"), QStringLiteral("dateStart"),
                                   QStringLiteral("dateEnd")}) {
            const QRegularExpressionMatch match = relative.match(item.value(key).toString());
            if (match.hasMatch())
                item.insert(key, now.addSecs(match.captured(1).toLongLong()).toString(Qt::ISODate));
        }
        items.append(value.isObject() ? QJsonValue(item) : value);
    }
    return json(200, {{QStringLiteral("items"), items}});
}

void CloudSimulator::setCredentials(const QString &newUser, const QString &newPassword)
{
    user = newUser;
    password = newPassword;
}

void CloudSimulator::setPlainHttp(bool plain)
{
    plainHttp = plain;
    server.setPlainText(plain || frontPort != 0);
}

void CloudSimulator::setCommandRequests(const QJsonArray &items)
{
    commandRequests = items;
}

QJsonObject CloudSimulator::immediateItem(const QString &id, const QString &type,
                                          const QString &arguments)
{
    return {{QStringLiteral("id"), id},
            {QStringLiteral("requestType"), QStringLiteral("IMMEDIATE")},
            {QStringLiteral("executionState"), QStringLiteral("REQUESTED")},
            {QStringLiteral("timestamp"), QStringLiteral("now")},
            {QStringLiteral("dateStart"), QStringLiteral("now-60")},
            {QStringLiteral("dateEnd"), QStringLiteral("now+3600")},
            {QStringLiteral("request"), type},
            {QStringLiteral("arguments"), arguments},
            {QStringLiteral("period"), 0},
            {QStringLiteral("testCode"), QUuid::createUuid().toString(QUuid::WithoutBraces)}};
}

void CloudSimulator::setTargets(const QJsonArray &items)
{
    setTargetsReply(200, QJsonDocument(QJsonObject{{QStringLiteral("items"), items}})
                             .toJson(QJsonDocument::Compact));
}

void CloudSimulator::setTargetsReply(int status, const QByteArray &body)
{
    targetsStatus = status;
    targetsBody = body;
}

bool CloudSimulator::loadScenario(const QString &fileName, QString *error)
{
    QFile file(fileName);
    if (!file.open(QIODevice::ReadOnly)) {
        *error = file.errorString();
        return false;
    }
    QJsonParseError parseError;
    const QJsonDocument document = QJsonDocument::fromJson(file.readAll(), &parseError);
    if (!document.isObject()) {
        *error = parseError.error != QJsonParseError::NoError ? parseError.errorString()
                                                              : QStringLiteral("not an object");
        return false;
    }
    const QJsonObject scenario = document.object();
    setCredentials(scenario.value(QStringLiteral("user")).toString(user),
                   scenario.value(QStringLiteral("password")).toString(password));
    setCommandRequests(scenario.value(QStringLiteral("requests")).toArray());
    setTargets(scenario.value(QStringLiteral("targets")).toArray());
    return true;
}

QList<HttpRequest> CloudSimulator::clientApiRequests() const
{
    QList<HttpRequest> clientApi;
    for (HttpRequest request : receivedRequests) {
        if (!request.path.startsWith("/zezavive/v2/"))
            continue;
        request.path = request.path.mid(int(qstrlen("/zezavive/v2/")));
        clientApi.append(request);
    }
    return clientApi;
}
