// Publishing the system test code with its hash text and word phrase, so that
// the provider can find a probe from the four words a customer reads out.
#include "buildconfig.h"
#include "cloud/systemcode.h"
#include "engine/zelk.h"

#include <QDateTime>
#include <QDebug>
#include <QJsonDocument>
#include <QNetworkAccessManager>
#include <QNetworkRequest>
#include <QProcessEnvironment>
#include <QSettings>
#include <QSysInfo>

QUrl Zelk::systemCodeHashMapBase()
{
    if (qEnvironmentVariableIsSet("ZEZAVIVE_SYSCODE_HASHMAP_URL"))
        return QUrl(qEnvironmentVariable("ZEZAVIVE_SYSCODE_HASHMAP_URL"));
    return QUrl(QStringLiteral("https://" QOVA_API_HOST "/zezavive/"));
}

void Zelk::publishSystemTestCodeMapping()
{
    const QUuid systemCode(settings->value(QStringLiteral("system_test_code")).toString());
    QJsonObject document;
    document.insert(QStringLiteral("client_version"), QStringLiteral("2.0.3"));
    document.insert(QStringLiteral("os"), QSysInfo::prettyProductName());
    document.insert(QStringLiteral("system_test_code"), systemCode.toString(QUuid::WithoutBraces));
    document.insert(QStringLiteral("system_test_code_hash"),
                    systemTestCodeHashText(systemTestCodeHash(systemCode)));
    document.insert(QStringLiteral("system_test_code_hash_word_list"),
                    systemTestCodeHashWords(systemTestCodeHash(systemCode)));
    document.insert(QStringLiteral("timestamp"),
                    QDateTime::currentDateTimeUtc().toString(Qt::ISODate));

    // A tag defined but empty is still sent, as an empty string: it tells the
    // provider the installation set it on purpose.
    const QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    const QPair<QString, QString> tags[] = {
        {QStringLiteral("host"), QStringLiteral("ZEZAVIVE_HOST")},
        {QStringLiteral("v_site"), QStringLiteral("ZEZAVIVE_SITE")},
        {QStringLiteral("v_service"), QStringLiteral("ZEZAVIVE_SERVICE")},
        {QStringLiteral("v_provider"), QStringLiteral("ZEZAVIVE_PROVIDER")},
    };
    for (const auto &tag : tags) {
        if (environment.contains(tag.second))
            document.insert(tag.first, environment.value(tag.second));
    }

    QNetworkRequest request(QUrl(systemCodeHashMapBase().toString() +
                                 QStringLiteral("%1/").arg(QStringLiteral("syscodehashmap"))));
    request.setHeader(QNetworkRequest::ContentTypeHeader, QStringLiteral("application/json"));
    QNetworkReply *reply =
        networkManager->post(request, QJsonDocument(document).toJson(QJsonDocument::Indented));
    connect(reply, &QNetworkReply::errorOccurred, this, &Zelk::clientAPINetworkError);
    connect(reply, &QNetworkReply::sslErrors, this, &Zelk::clientAPISslErrors);
    connect(reply, &QNetworkReply::finished, this, &Zelk::systemTestCodeMappingPublished);
}

void Zelk::systemTestCodeMappingPublished()
{
    auto *reply = qobject_cast<QNetworkReply *>(sender());
    if (!reply)
        return;
    reply->deleteLater();
    reportClientApiReply(reply, reply->readAll());
}
