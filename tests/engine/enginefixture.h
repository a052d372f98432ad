#pragma once

#include "cloud/cloudsimulator.h"
#include "common/testcertificates.h"
#include "engine/zelk.h"

#include <QSettings>
#include <QTemporaryDir>

#include <memory>

// An engine with its own settings file, talking to the in-process test cloud
// over HTTPS with the test CA as its extra authority.
struct EngineFixture
{
    // untrustedCloud: the cloud presents a certificate from outside the test CA.
    explicit EngineFixture(const TestCertificates &certificates, bool trustTestCa = true,
                           bool untrustedCloud = false)
        : cloud(certificates, untrustedCloud),
          settings(directory.filePath(QStringLiteral("probe.ini")), QSettings::IniFormat)
    {
        cloud.listen();
        qputenv("ZEZAVIVE_API_URL", cloud.apiBase().toString().toUtf8());
        qputenv("ZEZAVIVE_RESULT_INGESTER_URL", cloud.resultIngesterBase().toString().toUtf8());
        qputenv("ZEZAVIVE_SYSCODE_HASHMAP_URL", cloud.systemCodeHashMapBase().toString().toUtf8());
        settings.setValue(QStringLiteral("system_test_code"),
                          QStringLiteral("0b5e3f0e-1111-4222-8333-944445555666"));
        settings.setValue(QStringLiteral("client_api_password"), CloudSimulator::testPassword());
        if (trustTestCa)
            settings.setValue(QStringLiteral("extra_ca_file"), certificates.caFile());
        engine = std::make_unique<Zelk>(&settings);
        engine->setKillSwitchBase(cloud.killSwitchBase());
        engine->init();
    }

    QTemporaryDir directory;
    CloudSimulator cloud;
    QSettings settings;
    std::unique_ptr<Zelk> engine;
};
