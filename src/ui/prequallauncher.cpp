#include "prequallauncher.h"

#include "buildconfig.h"
#include "engine/cloudnetworkmanager.h"

#include <QDebug>
#include <QDesktopServices>
#include <QJsonDocument>
#include <QJsonObject>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QSettings>

namespace {
QUrl httpsHost(const char *host)
{
    QUrl url;
    url.setScheme(QStringLiteral("https"));
    url.setHost(QString::fromLatin1(host));
    return url;
}

// The code and the id end up inside a path and a fragment; encoding them keeps
// a stray "/", "?" or "#" from changing which resource is addressed.
QString encoded(const QString &component)
{
    return QString::fromLatin1(QUrl::toPercentEncoding(component));
}
} // namespace

PrequalEndpoints PrequalEndpoints::provider()
{
    return {httpsHost(QOVA_PREQUAL_HOST), httpsHost(QOVA_PARTNER_HOST)};
}

PrequalLauncher::PrequalLauncher(QSettings *settings, const QString &localeName, QObject *parent,
                                 const PrequalEndpoints &endpoints)
    : QObject(parent), localeName(localeName), settings(settings), endpoints(endpoints),
      networkManager(new CloudNetworkManager(
          settings->value(QStringLiteral("extra_ca_file")).toString(), this))
{
}

PrequalLauncher::~PrequalLauncher() = default;

void PrequalLauncher::launch()
{
    QNetworkRequest request(creationUrl());
    request.setHeader(QNetworkRequest::ContentTypeHeader, QStringLiteral("application/json"));
    QNetworkReply *reply = networkManager->post(request, QByteArray());
    connect(reply, &QNetworkReply::finished, this, &PrequalLauncher::handlePostReportReply);
}

void PrequalLauncher::handlePostReportReply()
{
    auto *reply = qobject_cast<QNetworkReply *>(sender());
    if (!reply)
        return;
    reply->deleteLater();

    if (reply->error() != QNetworkReply::NoError) {
        fail(reply->errorString());
        return;
    }
    const QJsonDocument document = QJsonDocument::fromJson(reply->readAll());
    if (!document.isObject()) {
        fail(QStringLiteral("JSON parsing error"));
        return;
    }
    const QJsonValue id = document.object().value(QStringLiteral("id"));
    if (!id.isString()) {
        fail(QStringLiteral("Invalid creation reply"));
        return;
    }
    if (!QDesktopServices::openUrl(partnerPageUrl(id.toString()))) {
        fail(QStringLiteral("Cannot launch the native web-browser"));
        return;
    }
    emit finished();
}

QString PrequalLauncher::systemTestCode() const
{
    return settings->value(QStringLiteral("system_test_code")).toString();
}

QUrl PrequalLauncher::creationUrl() const
{
    QUrl url = endpoints.creationBase;
    url.setPath(
        QStringLiteral("/zezavive/prequal/v1/probes/%1/prequals").arg(encoded(systemTestCode())),
        QUrl::StrictMode);
    return url;
}

QUrl PrequalLauncher::partnerPageUrl(const QString &prequalId) const
{
    QUrl url = endpoints.partnerBase;
    url.setPath(QStringLiteral("/partners/vesk-view-test-connection/"));
    url.setQuery(QStringLiteral("locale=%1").arg(encoded(localeName)), QUrl::StrictMode);
    url.setFragment(QStringLiteral("%1/%2").arg(encoded(systemTestCode()), encoded(prequalId)),
                    QUrl::StrictMode);
    return url;
}

void PrequalLauncher::fail(const QString &reason)
{
    qWarning().noquote() << "Cannot launch prequalification tests: " + reason;
    emit error();
    emit finished();
}
