// Completing a finished test's data and posting it to the result ingester.
#include "buildconfig.h"
#include "engine/testcatalogue.h"
#include "engine/zelk.h"

#include <QDebug>
#include <QJsonDocument>
#include <QNetworkAccessManager>
#include <QNetworkRequest>
#include <QSettings>

#include <algorithm>

namespace {

// Some runs end without having measured anything, yet are posted as
// successes: a bandwidth test that never reached its server (all zeros), a
// NAT binding timeout test without an answer (-1), a UDP ping that could
// not send. Their post stays as it is; but taken as a success they would
// keep the in-depth cycle from trying again for a month.
bool measuredNothing(const QString &type, const QJsonObject &data)
{
    if (type == ResultName::Bandwidth) {
        for (auto value = data.constBegin(); value != data.constEnd(); ++value) {
            if (value.key().contains(QLatin1String("bandwidth_")) && value->toDouble() != 0)
                return false;
        }
        return true;
    }
    if (type == ResultName::NatBindingTimeout)
        return data.value(QStringLiteral("nat_binding_timeout")).toInt(-1) < 0;
    if (type == ResultName::UDPPing)
        return data.value(QStringLiteral("transmitted_count")).toInt() <= 0;
    return false;
}

} // namespace

QUrl Zelk::resultIngesterBase()
{
    if (qEnvironmentVariableIsSet("ZEZAVIVE_RESULT_INGESTER_URL"))
        return QUrl(qEnvironmentVariable("ZEZAVIVE_RESULT_INGESTER_URL"));
    return QUrl(QStringLiteral("https://" QOVA_API_HOST "/zezavive/"));
}

void Zelk::handleTestFinished(QUuid testCode, QString type, QJsonObject logData, bool success)
{
    QJsonObject data = logData;
    addDestinationName(data);

    const auto running = runningTests.constFind(testCode);
    if (running == runningTests.constEnd()) {
        // Without its request there is no test code, note or type to report
        // under; posting it would file a result nobody ordered.
        qWarning() << "Zelk::handleTestFinished - no running test" << testCode << type;
        QMetaObject::invokeMethod(this, &Zelk::dequeueNextTestRequest, Qt::QueuedConnection);
        return;
    }
    const CommandRequest request = *running;

    if (success) {
        if (measuredNothing(type, data)) {
            qDebug() << "Zelk::handleTestFinished - measured nothing, so not recorded as a success:"
                     << testCode;
        } else {
            settings->setValue(QStringLiteral("internal_use/last_success/%1 %2")
                                   .arg(request.getRequest(), request.getArguments()),
                               QDateTime::currentDateTime());
            forgetOldestSuccesses();
        }

        data.insert(QStringLiteral("system_test_code"),
                    settings->value(QStringLiteral("system_test_code")).toString());
        data.insert(QStringLiteral("test_code"),
                    request.getTestCode().toString(QUuid::WithoutBraces));
        data.insert(QStringLiteral("timestamp"),
                    QDateTime::currentDateTimeUtc().toString(Qt::ISODate));
        data.insert(QStringLiteral("client_version"), QStringLiteral("2.0.3"));
        data.insert(QStringLiteral("test_note"),
                    request.getTestNote().isNull() ? QStringLiteral("") : request.getTestNote());

        const QUrl url(resultIngesterBase().toString() + type + QLatin1Char('/'));
        QNetworkRequest post(url);
        post.setHeader(QNetworkRequest::ContentTypeHeader, QStringLiteral("application/json"));
        const QByteArray document = QJsonDocument(data).toJson(QJsonDocument::Indented);
        qDebug().noquote() << document;

        emit testFinished(type);

        if (networkManager) {
            QNetworkReply *reply = networkManager->post(post, document);
            connect(reply, &QNetworkReply::errorOccurred, this, &Zelk::clientAPINetworkError);
            connect(reply, &QNetworkReply::sslErrors, this, &Zelk::clientAPISslErrors);
            connect(reply, &QNetworkReply::finished, this, &Zelk::clientAPINetRequestFinished);
        }
    }

    // After the post has left, so that keeping the history never delays it.
    emit testRecorded(request, type, data, success);
    emit sequenceStatusChanged(testCode,
                               statusIdentifier(request.getRequest(), request.getArguments()),
                               tr("Done"), request.getTestNote());
    runningTests.remove(testCode);
    releaseTestCode(request);
    QMetaObject::invokeMethod(this, &Zelk::dequeueNextTestRequest, Qt::QueuedConnection);
}

void Zelk::forgetOldestSuccesses()
{
    // One key per type and argument string the cloud ever ordered: without a
    // bound, a cloud that varies the arguments grows the settings file, which
    // is read and written whole, without end. The in-depth cycle only needs
    // the recent ones.
    settings->beginGroup(QStringLiteral("internal_use/last_success"));
    const QStringList keys = settings->allKeys();
    if (keys.size() > maxLastSuccessKeys) {
        QVector<QPair<QDateTime, QString>> byAge;
        byAge.reserve(keys.size());
        for (const QString &key : keys)
            byAge.append({settings->value(key).toDateTime(), key});
        // Unreadable dates are invalid and sort first: they go first.
        std::sort(byAge.begin(), byAge.end());
        for (int i = 0; i < keys.size() - maxLastSuccessKeys; ++i)
            settings->remove(byAge.at(i).second);
    }
    settings->endGroup();
}
