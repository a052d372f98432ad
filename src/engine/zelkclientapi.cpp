// The engine's side of the client API that the test machinery needs:
// acknowledging requests, and the reply handlers shared by every request of
// the shared network manager.
#include "buildconfig.h"
#include "engine/zelk.h"

#include <QAuthenticator>
#include <QDebug>
#include <QJsonDocument>
#include <QMetaEnum>
#include <QNetworkAccessManager>
#include <QNetworkRequest>
#include <QSettings>

QUrl Zelk::clientApiBase()
{
    if (qEnvironmentVariableIsSet("ZEZAVIVE_API_URL"))
        return QUrl(qEnvironmentVariable("ZEZAVIVE_API_URL"));
    return QUrl(QStringLiteral("https://" QOVA_API_HOST "/zezavive/v2/"));
}

void Zelk::acknowledgeRequest(CommandRequest &request, bool accepted)
{
    if (request.getId().isEmpty())
        return;
    QString state = ExecutionState::Acknowledged;
    if (!accepted)
        state = ExecutionState::Error;
    else if (request.getRequestType() == RequestType::Scheduled && request.getPeriod() > 0)
        state = ExecutionState::Pending;
    acknowledgeCommand(request.getId(), state);
    request.setExecutionState(state);
}

void Zelk::acknowledgeCommand(QString requestId, QString ackState)
{
    if (!networkManager)
        return;
    // The id comes from the cloud: encoded, it stays one path segment and
    // cannot point the PUT at another resource.
    const QString systemCode = settings->value(QStringLiteral("system_test_code")).toString();
    const QString path = QStringLiteral("probes/%1/requests/%2/execution-state")
                             .arg(QString::fromLatin1(QUrl::toPercentEncoding(systemCode)),
                                  QString::fromLatin1(QUrl::toPercentEncoding(requestId)));
    QNetworkRequest put(QUrl(clientApiBase().toString() + path));
    put.setHeader(QNetworkRequest::ContentTypeHeader, QStringLiteral("application/json"));
    const QJsonObject body{{QStringLiteral("executionState"), ackState}};
    QNetworkReply *reply =
        networkManager->put(put, QJsonDocument(body).toJson(QJsonDocument::Indented));
    connect(reply, &QNetworkReply::errorOccurred, this, &Zelk::clientAPINetworkError);
    connect(reply, &QNetworkReply::sslErrors, this, &Zelk::clientAPISslErrors);
    connect(reply, &QNetworkReply::finished, this, &Zelk::clientAPINetRequestFinished);
    qDebug() << "Acknowledged command" << requestId << ackState;
}

void Zelk::provideAuthentication(QNetworkReply *reply, QAuthenticator *authenticator)
{
    // The password never goes over plain HTTP, whatever a base URL names.
    if (reply->url().scheme() != QLatin1String("https"))
        return;
    if (reply->property("AuthCredentialsSent").isValid())
        return;
    authenticator->setUser(
        settings->value(QStringLiteral("client_api_user"), QStringLiteral("zlk")).toString());
    authenticator->setPassword(settings->value(QStringLiteral("client_api_password")).toString());
    reply->setProperty("AuthCredentialsSent", true);
}

void Zelk::clientAPINetworkError(QNetworkReply::NetworkError e)
{
    auto *reply = qobject_cast<QNetworkReply *>(sender());
    qDebug().noquote() << "Zelk::clientAPINetworkError - Network error: " +
                              QString::fromLatin1(
                                  QMetaEnum::fromType<QNetworkReply::NetworkError>().valueToKey(e));
    if (engagedKillSwitches.isEmpty())
        emit clientAPIStatusChanged(
            false,
            tr("Error %1: %2").arg(5000 + int(e)).arg(reply ? reply->errorString() : QString()));
}

void Zelk::clientAPISslErrors(QList<QSslError> err)
{
    qDebug() << "Zelk::clientAPISslErrors - SSL error:";
    for (const QSslError &error : err)
        qDebug() << error.errorString();
    if (engagedKillSwitches.isEmpty())
        emit clientAPIStatusChanged(false, tr("Error %1").arg(4000));
}

void Zelk::clientAPINetRequestFinished()
{
    auto *reply = qobject_cast<QNetworkReply *>(sender());
    if (!reply)
        return;
    reply->deleteLater();
    const QByteArray body = reply->readAll();
    qDebug() << body;
    if (reply->error() != QNetworkReply::NoError) {
        qWarning() << body;
        qWarning() << "Database communication error:" << reply->errorString();
        const int status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
        if (engagedKillSwitches.isEmpty())
            emit clientAPIStatusChanged(
                false, tr("Error %1: %2").arg(6000 + status).arg(reply->errorString()));
        return;
    }
    if (engagedKillSwitches.isEmpty())
        emit clientAPIStatusChanged(true, QString());
}
