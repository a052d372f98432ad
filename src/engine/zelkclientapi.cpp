// The engine's conversation with the provider's client API: the shared
// manager's authentication, the health check, the control channel's poll and
// the processing of its command requests, their acknowledgements, and the
// channel's health as the window shows it.
#include "buildconfig.h"
#include "cloud/clientapicredentials.h"
#include "engine/pollreply.h"
#include "engine/scheduledtest.h"
#include "engine/zelk.h"
#include "platform/logtext.h"

#include <QAuthenticator>
#include <QDebug>
#include <QJsonArray>
#include <QJsonDocument>
#include <QMetaEnum>
#include <QNetworkAccessManager>
#include <QNetworkRequest>
#include <QSettings>
#include <QTimer>

namespace {

const QString systemTestCodeKey = QStringLiteral("system_test_code");

// Values that come from the settings or the cloud are encoded, so each stays
// one path segment and cannot point a request at another resource.
QString pathSegment(const QString &value)
{
    return QString::fromLatin1(QUrl::toPercentEncoding(value));
}

bool isReadyToRun(const CommandRequest &request, const QDateTime &now)
{
    if (request.getExecutionState() == ExecutionState::Cancelled)
        return false;
    if (request.getRequestType() == RequestType::Immediate)
        return true;
    return request.getRequestType() == RequestType::Scheduled && request.getPeriod() <= 0 &&
           request.getDateStart() < now && now < request.getDateEnd();
}

bool isReadyToSchedule(const CommandRequest &request, const QDateTime &now)
{
    return request.getRequestType() == RequestType::Scheduled && request.getPeriod() > 0 &&
           request.getExecutionState() != ExecutionState::Cancelled &&
           request.getDateStart() < now && now < request.getDateEnd();
}

bool isReadyToStop(const CommandRequest &request, const QDateTime &now)
{
    const QString state = request.getExecutionState();
    const bool ended = request.getDateEnd() < now;
    return (state == ExecutionState::Requested && ended) ||
           (state == ExecutionState::Pending && ended) || state == ExecutionState::Cancelled;
}

// The cloud keeps at most this many commands repeating on the probe.
constexpr int maxScheduledTests = 10;

} // namespace

QUrl Zelk::clientApiBase()
{
    if (qEnvironmentVariableIsSet("ZEZAVIVE_API_URL"))
        return QUrl(qEnvironmentVariable("ZEZAVIVE_API_URL"));
    return QUrl(QStringLiteral("https://" QOVA_API_HOST "/zezavive/v2/"));
}

QNetworkRequest Zelk::clientApiRequest(const QString &path) const
{
    QNetworkRequest request(QUrl(clientApiBase().toString() + path));
    request.setHeader(QNetworkRequest::ContentTypeHeader, QStringLiteral("application/json"));
    return request;
}

void Zelk::watchClientApiReply(QNetworkReply *reply)
{
    connect(reply, &QNetworkReply::errorOccurred, this, &Zelk::clientAPINetworkError);
    connect(reply, &QNetworkReply::sslErrors, this, &Zelk::clientAPISslErrors);
}

void Zelk::clientAPIHealthCheck()
{
    if (!networkManager)
        return;
    QNetworkReply *reply = networkManager->get(clientApiRequest(QStringLiteral("health")));
    watchClientApiReply(reply);
    connect(reply, &QNetworkReply::finished, this, &Zelk::clientAPINetRequestFinished);
}

void Zelk::enableControlChannel(bool enable)
{
    if (enable)
        controlChannelTimer->start();
    else
        controlChannelTimer->stop();
    qDebug() << "Control channel enabled:" << controlChannelTimer->isActive();
}

void Zelk::setControlChannelCheckInterval(int seconds)
{
    controlChannelTimer->setInterval(seconds * 1000);
    qDebug() << "Control channel check interval" << seconds;
}

void Zelk::checkControlChannelForNewRequests()
{
    if (!networkManager)
        return;
    // A cloud may ask for no authentication, so the poll goes out all the
    // same; one line tells the administrator what a refused poll lacks.
    const bool missingPassword =
        ClientApiCredentials(settings, credentialsDirectory).password().isEmpty();
    if (missingPassword && !missingPasswordReported)
        qWarning().noquote()
#ifdef Q_OS_WIN
            << "Zelk::checkControlChannelForNewRequests - No client API password: set "
               "\"client_api_password\" under HKEY_CURRENT_USER\\Software\\BrenvikInc\\"
               "Qova Network Test, as the installer does with /PASSWORD=. Polling without it.";
#else
            << "Zelk::checkControlChannelForNewRequests - No client API password: set "
               "\"client_api_password\" in the settings or, for the service, in "
               "/etc/qova-network-test/client_api_password. Polling without it.";
#endif
    missingPasswordReported = missingPassword;
    const QString systemCode = settings->value(systemTestCodeKey).toString();
    QNetworkReply *reply = networkManager->get(
        clientApiRequest(QStringLiteral("probes/%1/requests").arg(pathSegment(systemCode))));
    watchClientApiReply(reply);
    connect(reply, &QNetworkReply::finished, this, &Zelk::clientAPIGetRequestsFinished);
}

void Zelk::clientAPIGetRequestsFinished()
{
    auto *reply = qobject_cast<QNetworkReply *>(sender());
    if (!reply)
        return;
    reply->deleteLater();
    // Orders that arrive while a kill switch is engaged are not read at all.
    if (isHibernating()) {
        qDebug() << "Zelk::clientAPIGetRequestsFinished - poll reply dropped while hibernating";
        return;
    }
    const QByteArray body = reply->readAll();

    if (!reportClientApiReply(reply, body))
        return;

    const PollReply poll = PollReply::fromBody(body);
    if (!poll.isReadable()) {
        qDebug() << "Error parsing Client API JSON" << poll.errorString() << poll.errorOffset();
        return;
    }
    processPollReply(poll);
}

void Zelk::processPollReply(const PollReply &poll)
{
    // A reply may list thousands of items. Those that make the probe do
    // something (enqueue, schedule or acknowledge) beyond the first
    // maxNewRequestsPerPoll stay untouched, so the cloud lists them again and
    // later polls take them. Items that cause nothing (a scheduled command
    // already scheduled, one that starts later, an old acknowledged one) are
    // free, so that a hundred of them cannot starve a new order behind them.
    const QDateTime now = QDateTime::currentDateTimeUtc();
    int taken = 0;
    int left = 0;
    for (const PollReply::Item &item : poll.items()) {
        const ItemAction action = actionFor(item, now);
        if (action == ItemAction::None)
            continue;
        if (taken >= maxNewRequestsPerPoll) {
            ++left;
            continue;
        }
        ++taken;
        processCommandRequestItem(item, action);
    }
    if (left > 0)
        qWarning() << "Zelk::clientAPIGetRequestsFinished -" << left
                   << "command requests left for later polls";

    // What the cloud no longer lists, it no longer wants repeated. Read from
    // the whole reply, also from the items left for later.
    const QStringList returnedIds = poll.returnedIds();
    const QStringList scheduledIds = scheduledTests.keys();
    for (const QString &id : scheduledIds) {
        if (returnedIds.contains(id, Qt::CaseSensitive))
            continue;
        qDebug().noquote() << "Removing test not returned by Client API: " + LogText::escaped(id);
        scheduledTests.remove(id);
    }
}

Zelk::ItemAction Zelk::actionFor(const PollReply::Item &item, const QDateTime &now) const
{
    const CommandRequest &request = item.request;
    if (!request.isValid())
        return ItemAction::RefuseInvalid;
    const bool runs = isReadyToRun(request, now);
    const bool schedules = !runs && isReadyToSchedule(request, now) &&
                           !scheduledTests.contains(request.getId()) &&
                           scheduledTests.size() < maxScheduledTests;
    // Without a test code the probe could neither tell this order from any
    // other nor post its result under it.
    if ((runs || schedules) && request.getTestCode().isNull())
        return ItemAction::RefuseTestCode;
    if (runs)
        return ItemAction::Run;
    if (schedules)
        return ItemAction::Schedule;
    if (isReadyToStop(request, now))
        return ItemAction::Stop;
    return ItemAction::None;
}

void Zelk::processCommandRequestItem(const PollReply::Item &item, ItemAction action)
{
    CommandRequest request = item.request;
    if (action == ItemAction::RefuseInvalid) {
        qDebug() << "Invalid command request" << item.json;
        acknowledgeCommand(item.id, ExecutionState::Error);
        return;
    }

    request.setPriority(3);
    qDebug() << "Command request" << item.json;
    qDebug() << "Period" << request.getPeriod();

    switch (action) {
    case ItemAction::RefuseTestCode:
        qDebug() << "Command request without a readable test code" << request.getId();
        acknowledgeCommand(request.getId(), ExecutionState::Error);
        break;
    case ItemAction::Run:
        qDebug() << "Ready to run and acknowledge.";
        enqueueTestRequest(request);
        break;
    case ItemAction::Schedule:
        qDebug() << "Ready to schedule" << request.getId();
        scheduleCommandWithPeriod(request);
        break;
    case ItemAction::Stop:
        stopCommandRequest(request);
        break;
    case ItemAction::RefuseInvalid:
    case ItemAction::None:
        break;
    }
}

void Zelk::stopCommandRequest(const CommandRequest &request)
{
    qDebug() << "Ready to stop";
    if (scheduledTests.remove(request.getId()) > 0)
        qDebug() << "Scheduled command finished running" << request.getId();
    // A null test code is equal to every other null one but names no order.
    if (!request.getTestCode().isNull() && waitingTests.removeAll(request) > 0)
        releaseTestCode(request);
    acknowledgeCommand(request.getId(), ExecutionState::Acknowledged);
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
    // Whatever still asks for it, a hibernating probe tells the cloud nothing.
    if (isHibernating()) {
        qDebug() << "Zelk::acknowledgeCommand - not sent while hibernating" << requestId
                 << ackState;
        return;
    }
    const QString systemCode = settings->value(systemTestCodeKey).toString();
    const QNetworkRequest put =
        clientApiRequest(QStringLiteral("probes/%1/requests/%2/execution-state")
                             .arg(pathSegment(systemCode), pathSegment(requestId)));
    const QJsonObject body{{QStringLiteral("executionState"), ackState}};
    QNetworkReply *reply =
        networkManager->put(put, QJsonDocument(body).toJson(QJsonDocument::Indented));
    watchClientApiReply(reply);
    connect(reply, &QNetworkReply::finished, this, &Zelk::clientAPINetRequestFinished);
    qDebug() << "Acknowledged command" << requestId << ackState;
}

namespace {

bool sameOrigin(const QUrl &a, const QUrl &b)
{
    return a.scheme() == b.scheme() && a.host().compare(b.host(), Qt::CaseInsensitive) == 0 &&
           a.port(443) == b.port(443);
}

bool isBelow(const QUrl &url, const QUrl &base)
{
    return sameOrigin(url, base) && url.path().startsWith(base.path());
}

} // namespace

void Zelk::provideAuthentication(QNetworkReply *reply, QAuthenticator *authenticator)
{
    // The password is the cloud's and goes only to the cloud's own bases
    // (client API, result ingester, hash map; a provider may split them
    // over hosts), never over plain HTTP, and never with a kill-switch read,
    // which is public and may be served by anyone the provider chose.
    const QUrl asking = reply->url();
    const bool cloudBase = sameOrigin(asking, clientApiBase()) ||
                           sameOrigin(asking, resultIngesterBase()) ||
                           sameOrigin(asking, systemCodeHashMapBase());
    if (asking.scheme() != QLatin1String("https") || !cloudBase ||
        isBelow(asking, killSwitchBase)) {
        qWarning() << "Zelk::provideAuthentication - no credentials for" << asking.host()
                   << asking.port(443);
        return;
    }
    if (reply->property("AuthCredentialsSent").isValid())
        return;
    const ClientApiCredentials credentials(settings, credentialsDirectory);
    authenticator->setUser(credentials.user());
    authenticator->setPassword(credentials.password());
    reply->setProperty("AuthCredentialsSent", true);
}

void Zelk::clientAPINetworkError(QNetworkReply::NetworkError e)
{
    auto *reply = qobject_cast<QNetworkReply *>(sender());
    qDebug().noquote() << "Zelk::clientAPINetworkError - Network error: " +
                              QString::fromLatin1(
                                  QMetaEnum::fromType<QNetworkReply::NetworkError>().valueToKey(e));
    // The error string carries the server's reason phrase: outside text.
    if (engagedKillSwitches.isEmpty())
        emit clientAPIStatusChanged(
            false, clientApiFailureText(
                       tr("Error %1: %2")
                           .arg(5000 + int(e))
                           .arg(reply ? LogText::escaped(reply->errorString()) : QString())));
}

void Zelk::clientAPISslErrors(QList<QSslError> err)
{
    qDebug() << "Zelk::clientAPISslErrors - SSL error:";
    for (const QSslError &error : err)
        qDebug() << error.errorString();
    if (engagedKillSwitches.isEmpty())
        emit clientAPIStatusChanged(false, clientApiFailureText(tr("Error %1").arg(4000)));
}

void Zelk::clientAPINetRequestFinished()
{
    auto *reply = qobject_cast<QNetworkReply *>(sender());
    if (!reply)
        return;
    reply->deleteLater();
    const QByteArray body = reply->readAll();
    if (reply->error() != QNetworkReply::NoError)
        qDebug().noquote() << LogText::body(body);
    else
        qDebug() << body;
    reportClientApiReply(reply, body);
}

QString Zelk::clientApiFailureText(const QString &codeText) const
{
    if (!ClientApiCredentials(settings, credentialsDirectory).password().isEmpty())
        return codeText;
    return tr("No client API password has been set for this probe (%1).").arg(codeText);
}

bool Zelk::reportClientApiReply(QNetworkReply *reply, const QByteArray &body)
{
    // While a kill switch is engaged the window shows hibernation instead.
    const bool report = engagedKillSwitches.isEmpty();
    if (reply->error() != QNetworkReply::NoError) {
        qWarning().noquote() << LogText::body(body);
        // The error string ends in the server's own reason phrase.
        const QString error = LogText::escaped(reply->errorString());
        qWarning().noquote() << "Database communication error: " + error;
        const int status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
        if (report)
            emit clientAPIStatusChanged(
                false, clientApiFailureText(tr("Error %1: %2").arg(6000 + status).arg(error)));
        return false;
    }
    if (report)
        emit clientAPIStatusChanged(true, QString());
    return true;
}
