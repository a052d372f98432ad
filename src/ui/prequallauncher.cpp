#include "prequallauncher.h"

#include "buildconfig.h"
#include "cloud/prequalreply.h"
#include "engine/cloudnetworkmanager.h"

#include <QDebug>
#include <QDesktopServices>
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

// Reasons can carry the server's reason phrase, which must not write control
// characters into the log. QDebug escapes a quoted string the way the log
// escapes all outside text; the quotes themselves are not wanted here.
QString escaped(const QString &text)
{
    QString quoted;
    QDebug(&quoted).quote().nospace() << text;
    return quoted.mid(1, quoted.size() - 2);
}

// The code ends up inside a path; encoding it keeps a stray "/", "?" or "#"
// from changing which resource is addressed.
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
    QString failure;
    const QString id = PrequalReply::creationId(reply->readAll(), &failure);
    if (!failure.isEmpty()) {
        fail(failure);
        return;
    }
    if (!QDesktopServices::openUrl(partnerPageUrl(id))) {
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
    return PrequalReply::partnerPage(endpoints.partnerBase, localeName, systemTestCode(),
                                     prequalId);
}

void PrequalLauncher::fail(const QString &reason)
{
    qWarning().noquote() << "Cannot launch prequalification tests: " + escaped(reason);
    emit error();
    emit finished();
}
