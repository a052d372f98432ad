#include "cloud/cloudsimulator.h"
#include "engine/scheduledtest.h"
#include "engine/testcatalogue.h"
#include "engine/zelk.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QProcess>
#include <QSettings>
#include <QSignalSpy>
#include <QTcpServer>
#include <QTemporaryDir>
#include <QtTest>

// The probe's engine against the standalone cloud simulator program, driven
// by a scenario file: a polled command runs and is reported, a scheduled one
// repeats, a cancelled one is only acknowledged, and the destination list
// drives a periodic cycle whose results carry the destination's name.
class TestCloudSimProgram : public QObject
{
    Q_OBJECT

private slots:
    void scenario();
};

namespace {

QJsonObject command(const QString &id, const QString &type, const QString &state, int period,
                    const QString &arguments)
{
    return {{"id", id},
            {"requestType", type},
            {"executionState", state},
            {"timestamp", "now"},
            {"dateStart", "now-60"},
            {"dateEnd", "now+3600"},
            {"request", TestType::TCP},
            {"arguments", arguments},
            {"period", period},
            {"testCode", QUuid::createUuid().toString(QUuid::WithoutBraces)}};
}

// The documents the simulator logged as received results of one kind.
QList<QJsonObject> loggedResults(const QString &log, const QString &resultName)
{
    QList<QJsonObject> results;
    const QString marker = "cloud: result " + resultName + " ";
    for (const QString &line : log.split('\n')) {
        const int at = line.indexOf(marker);
        if (at >= 0)
            results.append(QJsonDocument::fromJson(line.mid(at + marker.size()).toUtf8()).object());
    }
    return results;
}

} // namespace

void TestCloudSimProgram::scenario()
{
    QTemporaryDir directory;
    QTcpServer peer;
    QVERIFY(peer.listen(QHostAddress::LocalHost));
    const QString tcpArguments = QStringLiteral("127.0.0.1 %1").arg(peer.serverPort());

    const QJsonObject immediate = command("e1", "IMMEDIATE", "REQUESTED", 0, tcpArguments);
    const QJsonObject scheduled = command("e2", "SCHEDULED", "REQUESTED", 60, tcpArguments);
    const QJsonObject cancelled = command("e3", "IMMEDIATE", "CANCELLED", 0, tcpArguments);
    const QJsonObject scenario{
        {"user", "zlk"},
        {"password", "scenario-password"},
        {"requests", QJsonArray{immediate, scheduled, cancelled}},
        {"targets", QJsonArray{QJsonObject{{"name", "loopback"}, {"ip", "127.0.0.1"}}}}};
    QFile scenarioFile(directory.filePath("scenario.json"));
    QVERIFY(scenarioFile.open(QIODevice::WriteOnly));
    scenarioFile.write(QJsonDocument(scenario).toJson());
    scenarioFile.close();

    quint16 port = 0;
    {
        QTcpServer probe;
        QVERIFY(probe.listen(QHostAddress::LocalHost));
        port = probe.serverPort();
    }
    QProcess simulator;
    QString log;
    connect(&simulator, &QProcess::readyReadStandardOutput, this,
            [&] { log += QString::fromUtf8(simulator.readAllStandardOutput()); });
    simulator.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    simulator.start(QStringLiteral(QOVA_BINARY_DIR "/bin/qova-cloud-sim"),
                    {"--port", QString::number(port), "--cert-dir", directory.filePath("certs"),
                     "--scenario", scenarioFile.fileName()});
    QVERIFY(simulator.waitForStarted());
    QTRY_VERIFY_WITH_TIMEOUT(log.contains("listening on port"), 30000);

    const QString base = QStringLiteral("https://127.0.0.1:%1/zezavive/").arg(port);
    qputenv("ZEZAVIVE_API_URL", (base + "v2/").toUtf8());
    qputenv("ZEZAVIVE_RESULT_INGESTER_URL", base.toUtf8());
    qputenv("ZEZAVIVE_SYSCODE_HASHMAP_URL", base.toUtf8());
    QSettings settings(directory.filePath("probe.ini"), QSettings::IniFormat);
    settings.setValue("system_test_code", "0b5e3f0e-1111-4222-8333-944445555666");
    settings.setValue("client_api_password", "scenario-password");
    settings.setValue("extra_ca_file", directory.filePath("certs/ca.crt"));
    // The scenario's test peer and destination are on loopback.
    settings.setValue("allow_local_destinations", true);
    Zelk engine(&settings);
    engine.setKillSwitchBase(QUrl(QStringLiteral("https://127.0.0.1:%1/zlkkillswitch/").arg(port)));
    engine.init();

    // Of the periodic cycle, a traceroute that reaches its destination at
    // once; the tests that would look beyond this machine do not start.
    engine.replaceTestHandler(TestType::Traceroute, [&engine](const CommandRequest &request) {
        const QJsonObject data{{"destination", request.getArguments()}};
        const QUuid runCode = request.getRunCode();
        QMetaObject::invokeMethod(
            &engine,
            [&engine, runCode, data] {
                engine.handleTestFinished(runCode, ResultName::Traceroute, data);
            },
            Qt::QueuedConnection);
        return true;
    });
    for (const QString &type : {TestType::NetInfo, TestType::DNS, TestType::UDPPing})
        engine.replaceTestHandler(type, [](const CommandRequest &) { return false; });

    // Waking fetches the destinations; the commands are polled once they are
    // known, so that the results carry the destination's name.
    QSignalSpy destinations(&engine, &Zelk::testDestinationsUpdated);
    QTRY_VERIFY_WITH_TIMEOUT(!engine.isHibernating() && !destinations.isEmpty(), 20000);
    engine.checkControlChannelForNewRequests();

    QTRY_VERIFY_WITH_TIMEOUT(log.contains("cloud: request e1 acknowledged ACKNOWLEDGED") &&
                                 log.contains("cloud: request e2 acknowledged PENDING") &&
                                 log.contains("cloud: request e3 acknowledged ACKNOWLEDGED"),
                             20000);
    QTRY_COMPARE_WITH_TIMEOUT(loggedResults(log, "tcp").size(), 2, 20000);
    QTRY_COMPARE_WITH_TIMEOUT(loggedResults(log, "traceroute").size(), 1, 20000);

    const QJsonObject traceroute = loggedResults(log, "traceroute").first();
    QCOMPARE(traceroute.value("destination_name").toString(), QStringLiteral("loopback"));
    QVERIFY(engine.periodicTestingTimer()->isActive());

    QStringList tcpCodes;
    for (const QJsonObject &result : loggedResults(log, "tcp")) {
        QCOMPARE(result.value("status").toString(), QStringLiteral("SUCCESS"));
        QCOMPARE(result.value("destination_name").toString(), QStringLiteral("loopback"));
        tcpCodes.append(result.value("test_code").toString());
    }
    tcpCodes.sort();
    QStringList expectedCodes{immediate.value("testCode").toString(),
                              scheduled.value("testCode").toString()};
    expectedCodes.sort();
    QCOMPARE(tcpCodes, expectedCodes);

    // The scheduled command's next repetition, as its timer would start it.
    const QSharedPointer<ScheduledTest> repeating = engine.getScheduledTests().value("e2");
    QVERIFY(repeating && repeating->isActive());
    emit repeating->timeToRunTest();
    QTRY_COMPARE_WITH_TIMEOUT(loggedResults(log, "tcp").size(), 3, 20000);
    QCOMPARE(loggedResults(log, "tcp").last().value("test_code").toString(),
             scheduled.value("testCode").toString());
    QVERIFY(!log.contains("wrong credentials"));

    simulator.terminate();
    QVERIFY(simulator.waitForFinished(5000));
}

QTEST_MAIN(TestCloudSimProgram)
#include "tst_cloudsimprogram.moc"
