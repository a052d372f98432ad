#pragma once

#include "cloud/cloudsimulator.h"
#include "common/testcertificates.h"
#include "engine/zelk.h"

#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QSet>
#include <QSettings>
#include <QTemporaryDir>
#include <QTest>

#include <memory>

// An engine with its own settings file, talking to the in-process test cloud
// over HTTPS with the test CA as its extra authority. As in the field, the
// kill switches and the system code mapping live on a host of their own (the
// static-content host), so a test that breaks the client API's TLS or serves
// it over plain HTTP still lets the probe wake up.
struct EngineFixture
{
    // untrustedCloud: the client API presents a certificate from outside the
    // test CA.
    explicit EngineFixture(const TestCertificates &certificates, bool trustTestCa = true,
                           bool untrustedCloud = false)
        : cloud(certificates, untrustedCloud), staticHost(certificates),
          settings(directory.filePath(QStringLiteral("probe.ini")), QSettings::IniFormat)
    {
        cloud.listen();
        staticHost.listen();
        qputenv("ZEZAVIVE_API_URL", cloud.apiBase().toString().toUtf8());
        qputenv("ZEZAVIVE_RESULT_INGESTER_URL", cloud.resultIngesterBase().toString().toUtf8());
        qputenv("ZEZAVIVE_SYSCODE_HASHMAP_URL",
                staticHost.systemCodeHashMapBase().toString().toUtf8());
        settings.setValue(QStringLiteral("system_test_code"),
                          QStringLiteral("0b5e3f0e-1111-4222-8333-944445555666"));
        settings.setValue(QStringLiteral("client_api_password"), CloudSimulator::testPassword());
        // The test servers share the machine, on loopback.
        settings.setValue(QStringLiteral("allow_local_destinations"), true);
        if (trustTestCa)
            settings.setValue(QStringLiteral("extra_ca_file"), certificates.caFile());
        engine = std::make_unique<Zelk>(&settings);
        engine->setKillSwitchBase(staticHost.killSwitchBase());
        engine->init();
        // The replies of the wake-up, for waitUntilAwake.
        auto *manager = engine->findChild<QNetworkAccessManager *>();
        QObject::connect(
            manager, &QNetworkAccessManager::finished, manager, [this](QNetworkReply *reply) {
                answeredPaths.insert(
                    reply->url().path().section('/', -1, -1, QString::SectionSkipEmpty));
            });
    }

    // Waits until both kill switches have answered 404 and the health check,
    // the test destinations request and the system code mapping that waking
    // sends have been answered (well or not), so that what a test sees
    // afterwards is its own traffic.
    // Settings changed before this call apply to the wake-up's requests.
    bool waitUntilAwake()
    {
        return QTest::qWaitFor(
            [this] {
                return !engine->isHibernating() &&
                       answeredPaths.contains(QStringLiteral("health")) &&
                       answeredPaths.contains(QStringLiteral("targets")) &&
                       answeredPaths.contains(QStringLiteral("syscodehashmap"));
            },
            15000);
    }

    QTemporaryDir directory;
    CloudSimulator cloud;
    CloudSimulator staticHost;
    QSettings settings;
    std::unique_ptr<Zelk> engine;
    QSet<QString> answeredPaths;
};
