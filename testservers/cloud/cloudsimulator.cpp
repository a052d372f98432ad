#include "cloudsimulator.h"

#include "common/serverlog.h"
#include "common/testcertificates.h"

#include <QDir>
#include <QFile>
#include <QJsonDocument>
#include <QRegularExpression>
#include <QUrl>

namespace {

HttpResponse json(int status, const QJsonObject &body)
{
    HttpResponse response;
    response.status = status;
    response.body = QJsonDocument(body).toJson(QJsonDocument::Compact);
    return response;
}

} // namespace

CloudSimulator::CloudSimulator(const TestCertificates &certificates, bool untrusted,
                               QObject *parent)
    : QObject(parent),
      server(untrusted ? certificates.untrustedCertificate() : certificates.certificate(),
             untrusted ? certificates.untrustedKey() : certificates.key(),
             [this](const HttpRequest &request) { return handle(request); })
{
}

bool CloudSimulator::listen(const QHostAddress &address, quint16 port)
{
    host = address.toString();
    return server.listen(address, port);
}

quint16 CloudSimulator::port() const
{
    return server.serverPort();
}

QUrl CloudSimulator::base(const QString &path) const
{
    QUrl url;
    url.setScheme(QStringLiteral("https"));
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

HttpResponse CloudSimulator::handle(const HttpRequest &request)
{
    static const QRegularExpression resultPath(QStringLiteral("^/zezavive/([a-z]+)/$"));
    static const QRegularExpression acknowledgementPath(
        QStringLiteral("^/zezavive/v2/probes/([^/]*)/requests/([^/]*)/execution-state$"));

    receivedRequests.append(request);
    const QString path = QUrl::fromPercentEncoding(request.path);
    const QString rawPath = QString::fromLatin1(request.path);
    serverLog(QStringLiteral("cloud: %1 %2").arg(QString::fromLatin1(request.method), path));

    HttpResponse response;
    if (handleKillSwitch(request, &response) || handleSystemCodeHashMap(request, &response))
        return response;

    if (request.method == "GET" && rawPath == QLatin1String("/zezavive/v2/health"))
        return json(200, {{QStringLiteral("status"), QStringLiteral("UP")}});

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

    const QRegularExpressionMatch acknowledgement = acknowledgementPath.match(rawPath);
    if (request.method == "PUT" && acknowledgement.hasMatch()) {
        const QJsonObject body = QJsonDocument::fromJson(request.body).object();
        const QString state = body.value(QStringLiteral("executionState")).toString();
        const QString requestId = QUrl::fromPercentEncoding(acknowledgement.captured(2).toLatin1());
        receivedAcknowledgements.append(
            {QUrl::fromPercentEncoding(acknowledgement.captured(1).toLatin1()), requestId, state});
        serverLog(QStringLiteral("cloud: request %1 acknowledged %2").arg(requestId, state));
        emit acknowledgementReceived(requestId, state);
        return json(200, body);
    }

    return json(404, {{QStringLiteral("error"), QStringLiteral("not found")}});
}
