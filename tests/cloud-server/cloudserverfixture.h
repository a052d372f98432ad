#pragma once

#include "app/cloudserver.h"
#include "auth/secrets.h"
#include "common/testcertificates.h"

#include <QAuthenticator>
#include <QEventLoop>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QNetworkAccessManager>
#include <QNetworkCookieJar>
#include <QNetworkReply>
#include <QSslConfiguration>
#include <QTemporaryDir>
#include <QTimer>

#include <memory>

// Cookies are the tests' to send: a jar that keeps none.
class NoCookieJar : public QNetworkCookieJar
{
public:
    bool setCookiesFromUrl(const QList<QNetworkCookie> &, const QUrl &) override { return false; }
};

// One qova-cloud in-process on a free loopback port, with SQLite in a
// temporary folder, a test CA, and a client that speaks to it over TLS with
// certificate checks on, answering HTTP authentication once per request as
// the probe does.
class CloudServerFixture
{
public:
    struct Reply
    {
        int status = 0;
        QByteArray body;
        QNetworkReply::NetworkError error = QNetworkReply::NoError;
        QByteArray header(const QByteArray &name) const { return headers.value(name); }
        QJsonObject json() const { return QJsonDocument::fromJson(body).object(); }
        QHash<QByteArray, QByteArray> headers;
    };

    explicit CloudServerFixture(Cloud::CloudServerOptions options = {})
        : certificates(folder.path())
    {
        Cloud::Secrets::initialise();
        if (!certificates.generate())
            qFatal("%s", qPrintable(certificates.errorString()));
        // SQLite in the fixture's own folder, unless the test names a database.
        if (options.database.engine != Cloud::DatabaseLocation::Engine::PostgreSQL)
            options.database = Cloud::DatabaseLocation::inDataDirectory(folder.path());
        options.certificateFile = certificates.certificateFile();
        options.keyFile = certificates.keyFile();
        options.listenAddress = "127.0.0.1";
        options.port = 0;
        options.workerThreads = 2;
        server = std::make_unique<Cloud::CloudServer>(options);
        QString error;
        if (!server->start(&error))
            qFatal("qova-cloud did not start: %s", qPrintable(error));
        QSslConfiguration tls = QSslConfiguration::defaultConfiguration();
        tls.addCaCertificates(certificates.caFile());
        QSslConfiguration::setDefaultConfiguration(tls);
        network.setCookieJar(new NoCookieJar);
        QObject::connect(&network, &QNetworkAccessManager::authenticationRequired,
                         [this](QNetworkReply *reply, QAuthenticator *authenticator) {
                             if (reply->property("sent").toBool() || user.isEmpty())
                                 return;
                             reply->setProperty("sent", true);
                             authenticator->setUser(user);
                             authenticator->setPassword(password);
                         });
    }

    Cloud::Stores &stores() { return server->stores(); }
    QString folderPath() const { return folder.path(); }
    Cloud::CloudServer &cloud() { return *server; }
    QString caFile() const { return certificates.caFile(); }
    QString url(const QString &path) const
    {
        return QStringLiteral("https://localhost:%1%2").arg(server->port()).arg(path);
    }
    QString dashboardUrl(const QString &path) const
    {
        return QStringLiteral("https://localhost:%1%2").arg(server->dashboardPort()).arg(path);
    }

    qint64 addTenant(const QString &name, const QString &apiUser, const QString &secret)
    {
        return stores().tenants.create(name, apiUser,
                                       Cloud::Secrets::hashPassword(secret.toUtf8()));
    }
    QString addOperator(const QString &name, const QString &role)
    {
        const QString token = QStringLiteral("qc_") + Cloud::Secrets::randomText(32);
        stores().operators.create(name, role, Cloud::Secrets::tokenHash(token.toUtf8()));
        return token;
    }

    // As a probe: the credentials are offered when the server asks.
    void signInAs(const QString &apiUser, const QString &secret)
    {
        network.clearAccessCache();
        user = apiUser;
        password = secret;
    }

    Reply send(const QByteArray &method, const QString &path, const QByteArray &body = {},
               const QByteArray &bearer = {},
               const QList<QPair<QByteArray, QByteArray>> &headers = {})
    {
        QNetworkRequest request{QUrl(path.startsWith(QLatin1String("https:")) ? path : url(path))};
        for (const auto &header : headers)
            request.setRawHeader(header.first, header.second);
        request.setHeader(QNetworkRequest::ContentTypeHeader, QStringLiteral("application/json"));
        if (!bearer.isEmpty())
            request.setRawHeader("Authorization", "Bearer " + bearer);
        QNetworkReply *reply = network.sendCustomRequest(request, method, body);
        QEventLoop loop;
        QObject::connect(reply, &QNetworkReply::finished, &loop, &QEventLoop::quit);
        QTimer::singleShot(20000, &loop, &QEventLoop::quit);
        loop.exec();
        Reply result;
        result.status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
        result.body = reply->readAll();
        result.error = reply->error();
        for (const auto &pair : reply->rawHeaderPairs())
            result.headers.insert(pair.first.toLower(), pair.second);
        reply->deleteLater();
        return result;
    }

private:
    QTemporaryDir folder;
    TestCertificates certificates;
    std::unique_ptr<Cloud::CloudServer> server;
    QNetworkAccessManager network;
    QString user;
    QString password;
};
