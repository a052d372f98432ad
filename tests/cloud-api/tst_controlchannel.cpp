#include "../engine/enginefixture.h"
#include "startrecorder.h"

#include <QJsonArray>
#include <QNetworkAccessManager>
#include <QSignalSpy>
#include <QtTest>

// The control channel against the HTTPS cloud simulator: what a run of poll
// replies makes the engine start, schedule and acknowledge, how it answers the
// client API's authentication, and what the window hears when TLS fails.
namespace {

// One poll: the items the cloud returns, then the starts and the
// acknowledgements ("id=STATE") that poll adds.
struct Poll
{
    QJsonArray items;
    QStringList starts;
    QStringList acknowledgements;
};
using Polls = QList<Poll>;

const QString knownTestCode = QStringLiteral("6f1c2a34-0000-4000-8000-00000000000a");

// A valid command request item running a NAT binding timeout (cost 0, so
// everything the control channel accepts starts beside the rest) labelled by
// the second word of its arguments.
QJsonObject item(const QString &id, const QString &requestType, const QString &label,
                 int period = 0, const QString &dateStart = "now-60",
                 const QString &dateEnd = "now+3600", const QString &state = "REQUESTED")
{
    return {{"id", id},
            {"requestType", requestType},
            {"executionState", state},
            {"timestamp", "now"},
            {"dateStart", dateStart},
            {"dateEnd", dateEnd},
            {"request", TestType::NatBindingTimeout},
            {"arguments", "127.0.0.1 " + label},
            {"period", period},
            {"testCode", QUuid::createUuid().toString(QUuid::WithoutBraces)}};
}

QJsonObject with(QJsonObject object, const QString &key, const QJsonValue &value)
{
    if (value.isUndefined())
        object.remove(key);
    else
        object.insert(key, value);
    return object;
}

QString started(const QString &label)
{
    return TestType::NatBindingTimeout + " 127.0.0.1 " + label;
}

QStringList sorted(QStringList list)
{
    list.sort();
    return list;
}

QStringList acknowledgementsOf(const CloudSimulator &cloud)
{
    QStringList acknowledgements;
    for (const CloudSimulator::Acknowledgement &ack : cloud.acknowledgements())
        acknowledgements.append(ack.requestId + "=" + ack.executionState);
    return sorted(acknowledgements);
}

} // namespace

Q_DECLARE_METATYPE(Polls)

class TestControlChannel : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void commandProcessing_data();
    void commandProcessing();
    void authentication_data();
    void authentication();
    void pollWithoutPasswordSaysSoOnce();
    void credentialsNeverGoOverPlainHttp();
    void untrustedCertificate_data();
    void untrustedCertificate();
    void channelTimer();

private:
    QTemporaryDir certificateDirectory;
    std::unique_ptr<TestCertificates> certificates;
};

void TestControlChannel::initTestCase()
{
    certificates = std::make_unique<TestCertificates>(certificateDirectory.path());
    QVERIFY2(certificates->generate(), qPrintable(certificates->errorString()));
}

void TestControlChannel::commandProcessing_data()
{
    QTest::addColumn<Polls>("polls");
    QTest::addColumn<QStringList>("scheduledAtEnd");

    const QJsonObject scheduled = item("s1", "SCHEDULED", "S", 60);
    const QJsonObject other = item("s2", "SCHEDULED", "T", 60);

    QTest::newRow("IMMEDIATE runs and is acknowledged")
        << Polls{{{item("a1", "IMMEDIATE", "A")}, {started("A")}, {"a1=ACKNOWLEDGED"}}}
        << QStringList{};
    QTest::newRow("SCHEDULED with a period runs now, repeats and is pending")
        << Polls{{{scheduled}, {started("S")}, {"s1=PENDING"}}} << QStringList{"s1"};
    QTest::newRow("SCHEDULED without a period inside its window runs once")
        << Polls{{{item("s1", "SCHEDULED", "S", 0)}, {started("S")}, {"s1=ACKNOWLEDGED"}}}
        << QStringList{};
    QTest::newRow("SCHEDULED whose start lies ahead waits until a poll finds it due")
        << Polls{{{item("f1", "SCHEDULED", "F", 0, "now+600", "now+3600")}, {}, {}},
                 {{item("f2", "SCHEDULED", "G", 60, "now+600", "now+3600")}, {}, {}},
                 {{item("f1", "SCHEDULED", "F", 0, "now-1", "now+3600")},
                  {started("F")},
                  {"f1=ACKNOWLEDGED"}}}
        << QStringList{};
    QTest::newRow("CANCELLED is never run and is acknowledged at every poll")
        << Polls{{{with(item("c1", "IMMEDIATE", "C"), "executionState", "CANCELLED")},
                  {},
                  {"c1=ACKNOWLEDGED"}},
                 {{with(item("c1", "IMMEDIATE", "C"), "executionState", "CANCELLED")},
                  {},
                  {"c1=ACKNOWLEDGED"}}}
        << QStringList{};
    QTest::newRow("CANCELLED removes its scheduled command")
        << Polls{{{scheduled}, {started("S")}, {"s1=PENDING"}},
                 {{with(scheduled, "executionState", "CANCELLED")}, {}, {"s1=ACKNOWLEDGED"}}}
        << QStringList{};
    QTest::newRow("expired request is acknowledged without running")
        << Polls{{{item("e1", "SCHEDULED", "E", 60, "now-7200", "now-3600")},
                  {},
                  {"e1=ACKNOWLEDGED"}},
                 {{item("e2", "SCHEDULED", "E", 60, "now-7200", "now-3600", "PENDING")},
                  {},
                  {"e2=ACKNOWLEDGED"}}}
        << QStringList{};
    QTest::newRow("invalid items are acknowledged as errors")
        << Polls{{{with(item("i1", "IMMEDIATE", "I"), "period", -5), item("i2", "SOMETIMES", "I"),
                   with(item("i3", "IMMEDIATE", "I"), "dateEnd", "now-120")},
                  {},
                  {"i1=ERROR", "i2=ERROR", "i3=ERROR"}}}
        << QStringList{};
    QTest::newRow("an item without id is acknowledged under an empty id")
        << Polls{{{with(item("x", "IMMEDIATE", "X"), "id", QJsonValue::Undefined)}, {}, {"=ERROR"}}}
        << QStringList{};
    QTest::newRow("an unknown test type is refused as an error")
        << Polls{{{with(item("u1", "IMMEDIATE", "U"), "request", "TST_UNKNOWN")}, {}, {"u1=ERROR"}}}
        << QStringList{};
    QTest::newRow("an already scheduled id is neither scheduled nor acknowledged again")
        << Polls{{{scheduled}, {started("S")}, {"s1=PENDING"}}, {{scheduled}, {}, {}}}
        << QStringList{"s1"};
    QTest::newRow("ids no longer returned are removed, an empty reply removes all")
        << Polls{{{scheduled, other}, {started("S"), started("T")}, {"s1=PENDING", "s2=PENDING"}},
                 {{other}, {}, {}},
                 {{}, {}, {}}}
        << QStringList{};
    QTest::newRow("the same test code again while it runs is refused silently")
        << Polls{{{with(item("a1", "IMMEDIATE", "A"), "testCode", knownTestCode)},
                  {started("A")},
                  {"a1=ACKNOWLEDGED"}},
                 {{with(item("a2", "IMMEDIATE", "B"), "testCode", knownTestCode)}, {}, {}}}
        << QStringList{};

    // Ten commands fill the probe's schedule; the eleventh is neither
    // scheduled nor run, and being neither cancelled nor over, not stopped.
    Poll eleven;
    QStringList ids;
    for (int n = 1; n <= 11; ++n) {
        const QString label = QStringLiteral("P%1").arg(n);
        eleven.items.append(item("p" + QString::number(n), "SCHEDULED", label, 60));
        if (n <= 10) {
            eleven.starts.append(started(label));
            eleven.acknowledgements.append(QStringLiteral("p%1=PENDING").arg(n));
            ids.append("p" + QString::number(n));
        }
    }
    QTest::newRow("an eleventh ready-to-schedule item is not scheduled") << Polls{eleven} << ids;
}

void TestControlChannel::commandProcessing()
{
    QFETCH(Polls, polls);
    QFETCH(QStringList, scheduledAtEnd);

    EngineFixture fixture(*certificates);
    Zelk &engine = *fixture.engine;
    StartRecorder recorder(engine, StartRecorder::KeepRunning);

    // A poll's reply is handled once the manager reports it finished: the
    // engine's handler runs in the same emission.
    int pollsHandled = 0;
    auto *manager = engine.findChild<QNetworkAccessManager *>();
    QVERIFY(manager);
    connect(manager, &QNetworkAccessManager::finished, this, [&](QNetworkReply *reply) {
        if (reply->url().path().endsWith(QLatin1String("/requests")))
            ++pollsHandled;
    });

    QStringList starts;
    QStringList acknowledgements;
    for (int n = 0; n < polls.size(); ++n) {
        const Poll &poll = polls.at(n);
        fixture.cloud.setCommandRequests(poll.items);
        engine.checkControlChannelForNewRequests();
        QTRY_COMPARE(pollsHandled, n + 1);
        starts += poll.starts;
        acknowledgements += poll.acknowledgements;
        QTRY_COMPARE(recorder.sortedStarts(), sorted(starts));
        QTRY_COMPARE(acknowledgementsOf(fixture.cloud), sorted(acknowledgements));
    }
    QCOMPARE(engine.getScheduledTests().keys(), sorted(scheduledAtEnd));

    for (const CloudSimulator::Acknowledgement &ack : fixture.cloud.acknowledgements()) {
        QCOMPARE(ack.systemCode, fixture.settings.value("system_test_code").toString());
        QCOMPARE(ack.body, (QJsonObject{{"executionState", ack.executionState}}));
    }
    // The destinations GET of the wake-up carries no body and no type.
    for (const HttpRequest &request : fixture.cloud.clientApiRequests()) {
        if (request.path != "targets")
            QCOMPARE(request.headers.value("content-type"), QByteArray("application/json"));
    }
}

void TestControlChannel::authentication_data()
{
    QTest::addColumn<QString>("password");
    // What the service manager's credential file holds; null: no file.
    QTest::addColumn<QByteArray>("credentialFile");
    QTest::addColumn<QString>("offered");
    QTest::addColumn<bool>("up");
    QTest::addColumn<QString>("lastStatus");

    const QString right = CloudSimulator::testPassword();
    QTest::newRow("the configured password is accepted")
        << right << QByteArray() << right << true << QString();
    QTest::newRow("a wrong password is offered once, then the reply fails")
        << "wrong" << QByteArray() << "wrong" << false << "Error 6401: ";
    QTest::newRow("no password in the settings: the credential file's, without its line break")
        << QString() << (right + "\n").toUtf8() << right << true << QString();
    QTest::newRow("the settings' password comes before the credential file's")
        << right << QByteArray("wrong") << right << true << QString();
}

void TestControlChannel::authentication()
{
    QFETCH(QString, password);
    QFETCH(QByteArray, credentialFile);
    QFETCH(QString, offered);
    QFETCH(bool, up);
    QFETCH(QString, lastStatus);

    // The password is in place before the probe wakes, so the wake-up's own
    // health check is the one under test.
    EngineFixture fixture(*certificates);
    fixture.settings.setValue("client_api_password", password);
    QTemporaryDir credentials;
    if (!credentialFile.isNull()) {
        QFile file(QDir(credentials.path()).filePath("client_api_password"));
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write(credentialFile);
        fixture.engine->setCredentialsDirectory(credentials.path());
    }
    QSignalSpy status(fixture.engine.get(), &Zelk::clientAPIStatusChanged);
    // The shorter form, as a window connects it by name.
    QSignalSpy upOnly(fixture.engine.get(), SIGNAL(clientAPIStatusChanged(bool)));
    QVERIFY(fixture.waitUntilAwake());
    QTRY_VERIFY(!status.isEmpty() && status.last().at(0).toBool() == up &&
                status.last().at(1).toString().startsWith(lastStatus));
    QCOMPARE(status.last().at(1).toString().isEmpty(), up);
    QCOMPARE(upOnly.count(), status.count());
    QCOMPARE(upOnly.last(), QVariantList({up}));

    // One request without credentials, one answer to the challenge, and no
    // third try with the same credentials.
    QList<HttpRequest> requests;
    for (const HttpRequest &request : fixture.cloud.clientApiRequests()) {
        if (request.path == "health")
            requests.append(request);
    }
    QCOMPARE(requests.size(), 2);
    QVERIFY(!requests.at(0).headers.contains("authorization"));
    QCOMPARE(requests.at(1).headers.value("authorization"),
             "Basic " + ("zlk:" + offered).toUtf8().toBase64());
}

void TestControlChannel::pollWithoutPasswordSaysSoOnce()
{
    EngineFixture fixture(*certificates);
    fixture.settings.remove("client_api_password");
    QTemporaryDir emptyCredentials;
    fixture.engine->setCredentialsDirectory(emptyCredentials.path());
    QVERIFY(fixture.waitUntilAwake());
    auto *manager = fixture.engine->findChild<QNetworkAccessManager *>();
    const int repliesBefore = manager->findChildren<QNetworkReply *>().size();

    // One line per poll interval, and no request that could only be refused.
    QTest::ignoreMessage(QtWarningMsg,
                         QRegularExpression("^Zelk::checkControlChannelForNewRequests - No client "
                                            "API password: .*/etc/qova-network-test/"
                                            "client_api_password\\. Poll skipped\\.$"));
    fixture.engine->checkControlChannelForNewRequests();
    QCOMPARE(manager->findChildren<QNetworkReply *>().size(), repliesBefore);
}

void TestControlChannel::credentialsNeverGoOverPlainHttp()
{
    EngineFixture fixture(*certificates);
    QVERIFY(fixture.waitUntilAwake());
    const int before = fixture.cloud.clientApiRequests().size();
    fixture.cloud.setPlainHttp(true);
    // The base is read at every request, so the change applies at once.
    qputenv("ZEZAVIVE_API_URL", fixture.cloud.apiBase().toString().toUtf8());
    QVERIFY(fixture.cloud.apiBase().scheme() == "http");

    QSignalSpy status(fixture.engine.get(), &Zelk::clientAPIStatusChanged);
    fixture.engine->clientAPIHealthCheck();
    QTRY_VERIFY(!status.isEmpty() && status.last().at(1).toString().startsWith("Error 6401: "));
    const QList<HttpRequest> plainRequests = fixture.cloud.clientApiRequests().mid(before);
    QVERIFY(!plainRequests.isEmpty());
    for (const HttpRequest &request : plainRequests)
        QVERIFY(!request.headers.contains("authorization"));
}

void TestControlChannel::untrustedCertificate_data()
{
    QTest::addColumn<int>("operation");
    QTest::newRow("health check") << 0;
    QTest::newRow("poll") << 1;
    QTest::newRow("acknowledgement") << 2;
}

void TestControlChannel::untrustedCertificate()
{
    QFETCH(int, operation);

    EngineFixture fixture(*certificates, true, true);
    Zelk &engine = *fixture.engine;
    QVERIFY(fixture.waitUntilAwake());
    QSignalSpy status(&engine, &Zelk::clientAPIStatusChanged);
    if (operation == 0)
        engine.clientAPIHealthCheck();
    else if (operation == 1)
        engine.checkControlChannelForNewRequests();
    else
        engine.acknowledgeCommand("a1", "ACKNOWLEDGED");
    QTRY_COMPARE(status.size(), 3);

    QStringList texts;
    for (const QList<QVariant> &report : status) {
        QCOMPARE(report.at(0).toBool(), false);
        texts.append(report.at(1).toString().section(':', 0, 0));
    }
    QCOMPARE(texts, (QStringList{"Error 4000", "Error 5006", "Error 6000"}));
    QVERIFY(!status.at(1).at(1).toString().section(':', 1).trimmed().isEmpty());
    QVERIFY(fixture.cloud.requests().isEmpty());
}

void TestControlChannel::channelTimer()
{
    EngineFixture fixture(*certificates);
    Zelk &engine = *fixture.engine;
    const QTimer *timer = engine.controlChannelCheckTimer();
    QCOMPARE(timer->interval(), 30000);
    QVERIFY(!timer->isActive());
    engine.enableControlChannel(true);
    QVERIFY(timer->isActive());
    engine.setControlChannelCheckInterval(5);
    QCOMPARE(timer->interval(), 5000);
    engine.enableControlChannel(false);
    QVERIFY(!timer->isActive());
}

QTEST_MAIN(TestControlChannel)
#include "tst_controlchannel.moc"
