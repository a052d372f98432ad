// The kill switch: two files on the provider's static-content host that
// silence every probe ("killall") or this one (its system code). Anything but
// a 404 for either keeps the probe in hibernation, away from the client API.
#include "buildconfig.h"
#include "engine/zelk.h"

#include <QDebug>
#include <QMetaEnum>
#include <QNetworkAccessManager>
#include <QNetworkRequest>
#include <QSettings>
#include <QTimer>

#include <chrono>
#include <random>

namespace {

constexpr int awakeCheckIntervalMs = 60000;

// Seconds, 60 to 1200, so that silenced probes do not all come back at once.
int drawHibernationSeconds()
{
    std::mt19937 generator(
        static_cast<std::uint32_t>(std::chrono::system_clock::now().time_since_epoch().count()));
    return std::uniform_int_distribution<int>(60, 1200)(generator);
}

} // namespace

QUrl Zelk::defaultKillSwitchBase()
{
    return QUrl(QStringLiteral("https://" QOVA_STATIC_HOST "/zlkkillswitch/"));
}

QSet<QUrl> Zelk::getKillSwitchUrls() const
{
    // The code is encoded so that an edited setting cannot name another file.
    const QString systemCode = settings->value(QStringLiteral("system_test_code")).toString();
    const QString base = killSwitchBase.toString();
    return {QUrl(base + QStringLiteral("killall")),
            QUrl(base + QString::fromLatin1(QUrl::toPercentEncoding(systemCode)))};
}

void Zelk::checkKillSwitch()
{
    const QSet<QUrl> urls = getKillSwitchUrls();
    for (const QUrl &url : urls) {
        QNetworkRequest request(url);
        request.setAttribute(QNetworkRequest::CacheLoadControlAttribute,
                             QNetworkRequest::AlwaysNetwork);
        QNetworkReply *reply = networkManager->get(request);
        connect(reply, &QNetworkReply::sslErrors, this, &Zelk::killSwitchSslErrors);
        connect(reply, &QNetworkReply::finished, this, &Zelk::killSwitchNetRequestFinished);
        connect(reply, &QNetworkReply::errorOccurred, this, &Zelk::killSwitchNetRequestError);
    }
}

void Zelk::killSwitchSslErrors(QList<QSslError> err)
{
    auto *reply = qobject_cast<QNetworkReply *>(sender());
    if (!reply)
        return;
    qWarning() << "Kill Switch SSL error.";
    for (const QSslError &error : err)
        qWarning() << error.errorString();
    // Not deleted here: the handshake failure and the finished signal are
    // still to come, and the finished handler deletes the reply. Deleting it
    // now would lose them, and the pause would end on code 1000.
    handleActiveKillswitch(reply->url(), 1000);
}

void Zelk::killSwitchNetRequestError(QNetworkReply::NetworkError code)
{
    auto *reply = qobject_cast<QNetworkReply *>(sender());
    // A 404 arrives as this error as well; the finished handler releases it.
    if (!reply || code == QNetworkReply::ContentNotFoundError)
        return;
    qWarning().noquote() << "Kill Switch Network error " +
                                QString::fromLatin1(
                                    QMetaEnum::fromType<QNetworkReply::NetworkError>().valueToKey(
                                        code));
    reply->deleteLater();
    handleActiveKillswitch(reply->url(), 2000 + int(code));
}

void Zelk::killSwitchNetRequestFinished()
{
    auto *reply = qobject_cast<QNetworkReply *>(sender());
    if (!reply)
        return;
    reply->deleteLater();
    const int status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    if (status == 404) {
        handleUnactiveKillswitch(reply->url());
        return;
    }
    qDebug().noquote() << "Go to hibernation because http status code was not 404 : " +
                              QString::number(status);
    handleActiveKillswitch(reply->url(), 3000 + status);
}

void Zelk::handleActiveKillswitch(QUrl url, int sourceErrorCode)
{
    qWarning().noquote() << "Killswitch engaged for " + url.toString() + " because of error code " +
                                QString::number(sourceErrorCode);
    engagedKillSwitches.insert(url);
    const int hibernationSeconds = drawHibernationSeconds();

    // Dropped, not acknowledged: the cloud is not to be talked to now.
    for (const CommandRequest &waiting : qAsConst(waitingTests))
        releaseTestCode(waiting);
    waitingTests.clear();
    abortClientApiReplies();
    inDepthTimer->stop();
    enablePeriodicTesting(false);
    enableControlChannel(false);
    enableUpdateChecking(false);

    qWarning() << "Going into hibernation for" << hibernationSeconds << "seconds";
    killSwitchTimer->setInterval(hibernationSeconds * 1000);
    emit hibernationStatusChanged(sourceErrorCode, hibernationSeconds);
}

void Zelk::handleUnactiveKillswitch(QUrl url)
{
    if (engagedKillSwitches.isEmpty())
        return;
    engagedKillSwitches.remove(url);
    if (!engagedKillSwitches.isEmpty())
        return;

    qDebug() << "Coming out of hibernation";
    enableUpdateChecking(true);
    checkForSofwareUpdate();
    enableControlChannel(true);
    clientAPIHealthCheck();
    if (testDestinations.isEmpty()) {
        requestTestDestinationsUpdate();
    } else {
        scheduleTestDestinationsUpdate();
        enablePeriodicTesting(true);
    }
    startInDepthCheckTimer();
    if (publishMappingPending) {
        publishSystemTestCodeMapping();
        publishMappingPending = false;
    }
    killSwitchTimer->setInterval(awakeCheckIntervalMs);
    emit hibernationStatusChanged(0, 0);
}

void Zelk::abortClientApiReplies()
{
    if (!networkManager)
        return;
    // The kill-switch reads go on: they are what ends the hibernation. The
    // result ingester's posts are left alone too: running tests report.
    const QString clientApi = clientApiBase().toString();
    const QList<QNetworkReply *> replies = networkManager->findChildren<QNetworkReply *>();
    for (QNetworkReply *reply : replies) {
        if (reply->isRunning() && reply->url().toString().startsWith(clientApi))
            reply->abort();
    }
}
