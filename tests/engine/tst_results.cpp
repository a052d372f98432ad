#include "engine/testcatalogue.h"
#include "enginefixture.h"

#include "engine/cloudnetworkmanager.h"
#include "engine/finishedtest.h"
#include "readiness/historystore.h"

#include <QSignalSpy>
#include <QSslConfiguration>
#include <QTcpServer>
#include <QtTest>

// Results as the HTTPS ingester receives them, from real TCP connect and
// network information runs through the engine.
class TestResults : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void postedResult_data();
    void postedResult();
    void engineMadeRequestPostsItsOwnTestCode();
    void lastSuccessKeysStayBounded();
    void runsThatMeasuredNothing_data();
    void runsThatMeasuredNothing();
    void tcpPortWord_data();
    void tcpPortWord();
    void networkInformationStartsThenIsDone();
    void untrustedCloudGetsNothing_data();
    void untrustedCloudGetsNothing();
    void extraCaIsAddedToTheSystems_data();
    void extraCaIsAddedToTheSystems();

private:
    QTemporaryDir certificateDirectory;
    std::unique_ptr<TestCertificates> certificates;
};

void TestResults::initTestCase()
{
    certificates = std::make_unique<TestCertificates>(certificateDirectory.path());
    QVERIFY2(certificates->generate(), qPrintable(certificates->errorString()));
}

void TestResults::postedResult_data()
{
    QTest::addColumn<QString>("knownIp");
    QTest::addColumn<QString>("destinationName");
    QTest::addColumn<QJsonValue>("note");
    QTest::newRow("destination with a known name, with a note")
        << "127.0.0.1"
        << "loopback" << QJsonValue("a note");
    QTest::newRow("destination nobody named, without a note")
        << "192.0.2.1" << QString() << QJsonValue(QJsonValue::Undefined);
}

void TestResults::postedResult()
{
    QFETCH(QString, knownIp);
    QFETCH(QString, destinationName);
    QFETCH(QJsonValue, note);

    QTcpServer peer;
    QVERIFY(peer.listen(QHostAddress::LocalHost));
    EngineFixture fixture(*certificates);
    QVERIFY(fixture.waitUntilAwake());
    Zelk &engine = *fixture.engine;
    engine.setTestDestinations(
        {{QStringLiteral("first"), QStringLiteral("198.51.100.7")},
         {destinationName.isEmpty() ? QStringLiteral("other") : destinationName, knownIp}});
    QSignalSpy finished(&engine, &Zelk::testFinished);
    QSignalSpy status(&engine, &Zelk::sequenceStatusChanged);
    QSignalSpy recorded(&engine, &Zelk::testRecorded);
    // A local history that cannot be written (a file where its folder should
    // be, or a build without the database driver) must leave the test and
    // its post alone.
    QTemporaryDir historyFolder;
    QFile blocker(historyFolder.filePath("blocker"));
    QVERIFY(blocker.open(QIODevice::WriteOnly));
    blocker.close();
    QTest::ignoreMessage(QtWarningMsg,
                         QRegularExpression("^HistoryWriter - (cannot create|the local history "
                                            "is not available in this build)"));
    Readiness::HistoryStore history(blocker.fileName() + "/history.sqlite");
    QSignalSpy historyWritten(&history, &Readiness::HistoryStore::recordWritten);
    Readiness::keepHistoryOf(engine, history);

    const QString arguments = QStringLiteral("127.0.0.1 %1").arg(peer.serverPort());
    const QString testCode = QUuid::createUuid().toString(QUuid::WithoutBraces);
    QJsonObject item{{"id", "r-1"},
                     {"requestType", "IMMEDIATE"},
                     {"executionState", "REQUESTED"},
                     {"timestamp", "2026-01-01T10:00:00Z"},
                     {"dateStart", "2026-01-01T10:00:00Z"},
                     {"dateEnd", "2036-01-01T10:00:00Z"},
                     {"request", "TST_TCP"},
                     {"arguments", arguments},
                     {"period", 0},
                     {"testCode", testCode}};
    if (!note.isUndefined())
        item.insert("requestTestNote", note);
    CommandRequest request = CommandRequest::fromJson(item);
    request.setPriority(3);
    const QUuid runCode = engine.enqueueTestRequest(request);
    QVERIFY(!runCode.isNull());

    QTRY_COMPARE(fixture.cloud.results().size(), 1);
    const CloudSimulator::Result result = fixture.cloud.results().constFirst();
    QCOMPARE(result.resultName, QStringLiteral("tcp"));
    int resultPosts = 0;
    for (const HttpRequest &posted : fixture.cloud.requests()) {
        if (posted.method == "POST" && posted.path == "/zezavive/tcp/") {
            ++resultPosts;
            QCOMPARE(posted.headers.value("content-type"), QByteArray("application/json"));
        }
    }
    QVERIFY(resultPosts >= 1);
    const QJsonObject &document = result.document;
    QCOMPARE(document.value("destination").toString(), QStringLiteral("127.0.0.1"));
    QCOMPARE(document.value("port").toInt(), int(peer.serverPort()));
    QCOMPARE(document.value("status").toString(), QStringLiteral("SUCCESS"));
    QCOMPARE(document.value("system_test_code").toString(),
             fixture.settings.value("system_test_code").toString());
    QCOMPARE(document.value("test_code").toString(), testCode);
    QVERIFY(QRegularExpression("^\\d{4}-\\d\\d-\\d\\dT\\d\\d:\\d\\d:\\d\\dZ$")
                .match(document.value("timestamp").toString())
                .hasMatch());
    QCOMPARE(document.value("client_version").toString(), QStringLiteral("2.0.3"));
    QVERIFY(document.value("test_note").isString());
    QCOMPARE(document.value("test_note").toString(), note.toString());
    QCOMPARE(document.contains("destination_name"), !destinationName.isEmpty());
    QCOMPARE(document.value("destination_name").toString(), destinationName);

    QCOMPARE(finished.count(), 1);
    QCOMPARE(finished.constFirst().constFirst().toString(), QStringLiteral("tcp"));
    // The history is handed the document exactly as posted.
    QCOMPARE(recorded.count(), 1);
    QCOMPARE(recorded.at(0).at(1).toString(), QStringLiteral("tcp"));
    QCOMPARE(recorded.at(0).at(2).toJsonObject(), document);
    QCOMPARE(recorded.at(0).at(3).toBool(), true);
    QCOMPARE(recorded.at(0).at(0).value<CommandRequest>().getTestCode(), QUuid(testCode));
    QTRY_COMPARE(historyWritten.count(), 1);
    QCOMPARE(historyWritten.at(0).at(0).toBool(), false);
    QCOMPARE(status.count(), 2);
    QCOMPARE(status.at(0).at(0).toUuid(), runCode);
    QCOMPARE(status.at(0).at(1).toString(), QStringLiteral("TCP ") + arguments);
    QCOMPARE(status.at(0).at(2).toString(), QStringLiteral("Started"));
    QCOMPARE(status.at(1).at(2).toString(), QStringLiteral("Done"));

    const QVariant lastSuccess =
        fixture.settings.value(QStringLiteral("internal_use/last_success/TST_TCP ") + arguments);
    QVERIFY(lastSuccess.toDateTime().isValid());
    QTRY_COMPARE(fixture.cloud.acknowledgements().size(), 1);
    QCOMPARE(fixture.cloud.acknowledgements().constFirst().executionState,
             QStringLiteral("ACKNOWLEDGED"));
}

void TestResults::engineMadeRequestPostsItsOwnTestCode()
{
    QTcpServer peer;
    QVERIFY(peer.listen(QHostAddress::LocalHost));
    EngineFixture fixture(*certificates);
    QVERIFY(fixture.waitUntilAwake());
    QSignalSpy status(fixture.engine.get(), &Zelk::sequenceStatusChanged);
    const QUuid runCode = fixture.engine->enqueueNewTestRequest(
        TestType::TCP, QStringLiteral("127.0.0.1 %1").arg(peer.serverPort()),
        QStringLiteral("periodic"), QJsonObject(), 2);
    QTRY_COMPARE(fixture.cloud.results().size(), 1);

    const QUuid testCode = QUuid::fromString(
        fixture.cloud.results().constFirst().document.value("test_code").toString());
    QVERIFY(!testCode.isNull());
    QVERIFY(testCode != runCode);
    QCOMPARE(status.constFirst().at(0).toUuid(), runCode);
    QCOMPARE(fixture.cloud.results().constFirst().document.value("test_note").toString(),
             QStringLiteral("periodic"));
    // Engine-made requests have no id, so nothing is acknowledged.
    QCOMPARE(fixture.cloud.acknowledgements().size(), 0);
}

void TestResults::lastSuccessKeysStayBounded()
{
    QTcpServer peer;
    QVERIFY(peer.listen(QHostAddress::LocalHost));
    EngineFixture fixture(*certificates);
    QVERIFY(fixture.waitUntilAwake());

    // A settings file full of successes, each a minute older than the next;
    // a few arguments hold slashes, which QSettings turns into groups.
    const QDateTime now = QDateTime::currentDateTime();
    const int stored = Zelk::maxLastSuccessKeys + 5;
    for (int n = 0; n < stored; ++n) {
        fixture.settings.setValue(
            QStringLiteral("internal_use/last_success/TST_TCP host%1/x %2").arg(n % 3).arg(n),
            now.addSecs(60 * (n - stored)));
    }
    fixture.engine->enqueueNewTestRequest(TestType::TCP,
                                          QStringLiteral("127.0.0.1 %1").arg(peer.serverPort()),
                                          QString(), QJsonObject(), 2);
    QTRY_COMPARE(fixture.cloud.results().size(), 1);

    fixture.settings.beginGroup("internal_use/last_success");
    const QStringList keys = fixture.settings.allKeys();
    fixture.settings.endGroup();
    QCOMPARE(keys.size(), Zelk::maxLastSuccessKeys);
    // The six oldest went, the newest success stayed.
    for (int n = 0; n < 6; ++n)
        QVERIFY(!keys.contains(QStringLiteral("TST_TCP host%1/x %2").arg(n % 3).arg(n)));
    QVERIFY(keys.contains(QStringLiteral("TST_TCP host0/x 6")));
    QVERIFY(keys.contains(QStringLiteral("TST_TCP 127.0.0.1 %1").arg(peer.serverPort())));
}

void TestResults::runsThatMeasuredNothing_data()
{
    QTest::addColumn<QString>("type");
    QTest::addColumn<QString>("resultName");
    QTest::addColumn<QJsonObject>("data");
    QTest::addColumn<bool>("recorded");

    const QJsonObject noBandwidth{{"destination", "192.0.2.1"},
                                  {"up_upstream_bandwidth_avg", 0},
                                  {"down_downstream_bandwidth_avg", 0}};
    QTest::newRow("bandwidth that never reached its server")
        << TestType::Bandwidth << ResultName::Bandwidth << noBandwidth << false;
    QJsonObject someBandwidth = noBandwidth;
    someBandwidth.insert("up_upstream_bandwidth_avg", 12.5);
    QTest::newRow("bandwidth that measured one phase")
        << TestType::Bandwidth << ResultName::Bandwidth << someBandwidth << true;
    QTest::newRow("NAT binding timeout without an answer")
        << TestType::NatBindingTimeout << ResultName::NatBindingTimeout
        << QJsonObject{{"nat_binding_timeout", -1}} << false;
    QTest::newRow("NAT binding timeout of 20 s")
        << TestType::NatBindingTimeout << ResultName::NatBindingTimeout
        << QJsonObject{{"nat_binding_timeout", 20}} << true;
    QTest::newRow("UDP ping that sent nothing")
        << TestType::UDPPing << ResultName::UDPPing
        << QJsonObject{{"transmitted_count", 0}, {"received_count", 0}} << false;
    QTest::newRow("UDP ping that lost everything it sent")
        << TestType::UDPPing << ResultName::UDPPing
        << QJsonObject{{"transmitted_count", 250}, {"received_count", 0}} << true;
}

void TestResults::runsThatMeasuredNothing()
{
    QFETCH(QString, type);
    QFETCH(QString, resultName);
    QFETCH(QJsonObject, data);
    QFETCH(bool, recorded);

    EngineFixture fixture(*certificates);
    QVERIFY(fixture.waitUntilAwake());
    Zelk &engine = *fixture.engine;
    QList<QUuid> running;
    engine.replaceTestHandler(type, [&running](const CommandRequest &request) {
        running.append(request.getRunCode());
        return true;
    });
    const QString arguments = QStringLiteral("127.0.0.1");
    QVERIFY(!engine.enqueueNewTestRequest(type, arguments, QString(), QJsonObject(), 2).isNull());
    QTRY_COMPARE(running.size(), 1);
    engine.handleTestFinished(running.constFirst(), resultName, data, true);

    // Posted all the same: the cloud decides what an empty run means.
    QTRY_COMPARE(fixture.cloud.results().size(), 1);
    QCOMPARE(fixture.cloud.results().constFirst().resultName, resultName);
    QCOMPARE(fixture.settings.contains("internal_use/last_success/" + type + " " + arguments),
             recorded);
}

void TestResults::tcpPortWord_data()
{
    QTest::addColumn<QString>("arguments");
    QTest::addColumn<bool>("started");
    QTest::newRow("port word 0 starts a test on port 0") << "127.0.0.1 0" << true;
    QTest::newRow("port word beyond 16 bits is refused") << "127.0.0.1 65536" << false;
    QTest::newRow("port word that is no number is refused") << "127.0.0.1 http" << false;
    QTest::newRow("missing port word is refused") << "127.0.0.1" << false;
}

void TestResults::tcpPortWord()
{
    QFETCH(QString, arguments);
    QFETCH(bool, started);

    EngineFixture fixture(*certificates);
    QVERIFY(fixture.waitUntilAwake());
    QSignalSpy finished(fixture.engine.get(), &Zelk::testFinished);
    CommandRequest request(TestType::TCP, arguments, QString());
    request.setTestCode(QUuid::createUuid());
    request.setId(QStringLiteral("t1"));
    if (!started)
        QTest::ignoreMessage(QtWarningMsg, qPrintable("Error: Could not convert port " +
                                                      arguments.section(QLatin1Char(' '), 1, 1)));
    QVERIFY(!fixture.engine->enqueueTestRequest(request).isNull());

    QTRY_COMPARE(fixture.cloud.acknowledgements().size(), 1);
    QCOMPARE(fixture.cloud.acknowledgements().constFirst().executionState,
             started ? QStringLiteral("ACKNOWLEDGED") : QStringLiteral("ERROR"));
    if (started) {
        QTRY_COMPARE(fixture.cloud.results().size(), 1);
        QCOMPARE(fixture.cloud.results().constFirst().document.value("port").toInt(), 0);
        QCOMPARE(fixture.cloud.results().constFirst().document.value("status").toString(),
                 QStringLiteral("ERROR"));
    } else {
        QCOMPARE(finished.count(), 0);
        QCOMPARE(fixture.engine->runningTestsCost(), 0);
    }
}

void TestResults::networkInformationStartsThenIsDone()
{
    EngineFixture fixture(*certificates);
    QVERIFY(fixture.waitUntilAwake());
    fixture.settings.setValue(QStringLiteral("routeProbeHost"), QStringLiteral("127.0.0.1"));
    QSignalSpy status(fixture.engine.get(), &Zelk::sequenceStatusChanged);
    QSignalSpy changed(fixture.engine.get(), &Zelk::networkInformationChanged);
    // Loopback is never behind a gateway, whatever this machine's routes are.
    QTest::ignoreMessage(QtWarningMsg, QRegularExpression("GetBestRoute to a local or invalid"));

    QVERIFY(!fixture.engine
                 ->enqueueNewTestRequest(TestType::NetInfo, QString(), QString(), QJsonObject(), 2)
                 .isNull());
    QTRY_COMPARE(status.count(), 2);
    // The route probe host is looked up from the event loop, so the test
    // ends after its handler has reported it started, like every other.
    QCOMPARE(status.at(0).at(2).toString(), QStringLiteral("Started"));
    QCOMPARE(status.at(1).at(2).toString(), QStringLiteral("Done"));
    QCOMPARE(changed.count(), 1);
    QCOMPARE(changed.constFirst().at(2).toString(), QStringLiteral("error"));
    QCOMPARE(changed.constFirst().at(3).toString(), QStringLiteral("error"));

    QTRY_COMPARE(fixture.cloud.results().size(), 1);
    QCOMPARE(fixture.cloud.results().constFirst().resultName, QStringLiteral("netinfo"));
    const QJsonObject document = fixture.cloud.results().constFirst().document;
    for (const char *key : {"local_ip", "local_mac", "gateway_ip", "gateway_mac"})
        QVERIFY2(document.value(key).isString(), key);
    QCOMPARE(document.value("local_ip").toString(), changed.constFirst().at(0).toString());
}

void TestResults::untrustedCloudGetsNothing_data()
{
    QTest::addColumn<bool>("trustTestCa");
    QTest::addColumn<bool>("untrustedCloud");
    QTest::newRow("test CA not configured") << false << false;
    QTest::newRow("certificate from outside the configured CA") << true << true;
}

void TestResults::untrustedCloudGetsNothing()
{
    QFETCH(bool, trustTestCa);
    QFETCH(bool, untrustedCloud);

    QTcpServer peer;
    QVERIFY(peer.listen(QHostAddress::LocalHost));
    EngineFixture fixture(*certificates, trustTestCa, untrustedCloud);

    if (trustTestCa) {
        QVERIFY(fixture.waitUntilAwake());
    } else {
        // Without the test CA the static host is not trusted either: the
        // kill-switch reads fail and the probe hibernates, reporting no client
        // API status. Release the switches by hand to hear the client API.
        QSignalSpy hibernation(fixture.engine.get(), &Zelk::hibernationStatusChanged);
        QTRY_COMPARE(std::count_if(hibernation.begin(), hibernation.end(),
                                   [](const QVariantList &a) { return a.at(0).toInt() >= 3000; }),
                     2);
        const QSet<QUrl> killSwitches = fixture.engine->getKillSwitchUrls();
        for (const QUrl &url : killSwitches)
            fixture.engine->handleUnactiveKillswitch(url);
        QVERIFY(!fixture.engine->isHibernating());
    }

    QSignalSpy apiStatus(fixture.engine.get(), &Zelk::clientAPIStatusChanged);
    QSignalSpy finished(fixture.engine.get(), &Zelk::testFinished);
    QVERIFY(!fixture.engine
                 ->enqueueNewTestRequest(TestType::TCP,
                                         QStringLiteral("127.0.0.1 %1").arg(peer.serverPort()),
                                         QString(), QJsonObject(), 2)
                 .isNull());
    QTRY_COMPARE(finished.count(), 1);

    // Every request (the result post, and those of the waking) fails with TLS
    // errors (4000), then the handshake failure (5000 + e), then the finished
    // reply (6000 + status).
    auto reported = [&](const QString &prefix) {
        return std::any_of(apiStatus.begin(), apiStatus.end(), [&](const QVariantList &a) {
            return a.at(1).toString().startsWith(prefix);
        });
    };
    QTRY_VERIFY(reported(QStringLiteral("Error 4000")) && reported(QStringLiteral("Error 5006")) &&
                reported(QStringLiteral("Error 6000")));
    for (const QVariantList &status : qAsConst(apiStatus)) {
        QCOMPARE(status.at(0).toBool(), false);
        QVERIFY2(status.at(1).toString().contains(
                     QRegularExpression(QStringLiteral("^Error (4000|5006|6000)"))),
                 qPrintable(status.at(1).toString()));
    }
    QVERIFY(fixture.cloud.results().isEmpty());
}

void TestResults::extraCaIsAddedToTheSystems_data()
{
    QTest::addColumn<QString>("file");
    QTest::addColumn<int>("added");
    QTest::newRow("test CA file") << certificates->caFile() << 1;
    QTest::newRow("missing file keeps the system's alone")
        << certificateDirectory.filePath("none.pem") << 0;
    QTest::newRow("key file holds no certificate") << certificates->keyFile() << 0;
}

void TestResults::extraCaIsAddedToTheSystems()
{
    QFETCH(QString, file);
    QFETCH(int, added);
    if (added == 0)
        QTest::ignoreMessage(QtWarningMsg,
                             QRegularExpression("no certificate in the extra CA file"));
    CloudNetworkManager manager(file);
    if (added == 0) {
        QVERIFY(manager.trustedCertificates().isEmpty()); // Qt's own defaults apply
        return;
    }
    const QList<QSslCertificate> system = QSslConfiguration::systemCaCertificates();
    QCOMPARE(manager.trustedCertificates().size(), system.size() + added);
    QVERIFY(manager.trustedCertificates().contains(QSslCertificate::fromPath(file).constFirst()));
}

QTEST_GUILESS_MAIN(TestResults)
#include "tst_results.moc"
