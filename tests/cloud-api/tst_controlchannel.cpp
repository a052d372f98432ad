#include "../engine/enginefixture.h"
#include "startrecorder.h"

#include <QJsonArray>
#include <QNetworkAccessManager>
#include <QSignalSpy>
#include <QtTest>

#include <algorithm>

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
    void credentialsOnlyForCloudBases_data();
    void credentialsOnlyForCloudBases();
    void aLongReplyIsTakenInParts();
    void reasonPhraseIsEscaped();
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

    QTest::newRow("the same test code twice in one reply runs once")
        << Polls{{{with(item("a1", "IMMEDIATE", "A"), "testCode", knownTestCode),
                   with(item("a2", "IMMEDIATE", "B"), "testCode", knownTestCode)},
                  {started("A")},
                  {"a1=ACKNOWLEDGED"}}}
        << QStringList{};

    // Ten commands fill the probe's schedule; the eleventh is neither
    // scheduled nor run, and being neither cancelled nor over, not stopped.
    // Of the ten first runs, four NAT binding timeouts start at once; the
    // others wait, accepted all the same.
    Poll eleven;
    QStringList ids;
    for (int n = 1; n <= 11; ++n) {
        const QString label = QStringLiteral("P%1").arg(n);
        eleven.items.append(item("p" + QString::number(n), "SCHEDULED", label, 60));
        if (n <= Zelk::maxRunningNatBindingTimeouts)
            eleven.starts.append(started(label));
        if (n <= 10) {
            eleven.acknowledgements.append(QStringLiteral("p%1=PENDING").arg(n));
            ids.append("p" + QString::number(n));
        }
    }
    QTest::newRow("an eleventh ready-to-schedule item is not scheduled") << Polls{eleven} << ids;

    QTest::newRow("items whose test code is not a UUID are each refused as errors")
        << Polls{{{with(item("x1", "IMMEDIATE", "X"), "testCode", "not a UUID"),
                   with(item("x2", "IMMEDIATE", "Y"), "testCode", "not a UUID")},
                  {},
                  {"x1=ERROR", "x2=ERROR"}}}
        << QStringList{};

    // Items that make the probe do nothing do not use up a reply's share.
    Poll quietThenNew;
    for (int n = 0; n < Zelk::maxNewRequestsPerPoll; ++n) {
        quietThenNew.items.append(
            item(QStringLiteral("q%1").arg(n), "SCHEDULED", "Q", 60, "now+600", "now+3600"));
        quietThenNew.items.append(item(QStringLiteral("o%1").arg(n), "SCHEDULED", "O", 60,
                                       "now-7200", "now-3600", "ACKNOWLEDGED"));
    }
    quietThenNew.items.append(item("a1", "IMMEDIATE", "A"));
    quietThenNew.starts = QStringList{started("A")};
    quietThenNew.acknowledgements = QStringList{"a1=ACKNOWLEDGED"};
    QTest::newRow("items that cause no work do not starve a new one behind them")
        << Polls{quietThenNew} << QStringList{};

    // Items that share the test code of a running request still cost their
    // acknowledgements, so they count towards the share.
    Poll sameCode;
    for (int n = 0; n < Zelk::maxNewRequestsPerPoll + 20; ++n) {
        const QString id = QStringLiteral("k%1").arg(n);
        sameCode.items.append(with(with(item(id, "IMMEDIATE", "K"), "testCode", knownTestCode),
                                   "executionState", "CANCELLED"));
        if (n < Zelk::maxNewRequestsPerPoll)
            sameCode.acknowledgements.append(id + "=ACKNOWLEDGED");
    }
    QTest::newRow("items sharing a running test code count towards the share")
        << Polls{{{with(item("a1", "IMMEDIATE", "A"), "testCode", knownTestCode)},
                  {started("A")},
                  {"a1=ACKNOWLEDGED"}},
                 sameCode}
        << QStringList{};
}

void TestControlChannel::commandProcessing()
{
    QFETCH(Polls, polls);
    QFETCH(QStringList, scheduledAtEnd);

    EngineFixture fixture(*certificates);
    QVERIFY(fixture.waitUntilAwake());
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
    // The system code mapping, answered by a host of its own, reports the
    // client API up as well, so the health check's report need not be the
    // last one: it is looked for among them all.
    const auto reported = [&](bool isUp, const QString &text) {
        return std::any_of(status.begin(), status.end(), [&](const QList<QVariant> &arguments) {
            return arguments.at(0).toBool() == isUp &&
                   arguments.at(1).toString().startsWith(text) &&
                   arguments.at(1).toString().isEmpty() == isUp;
        });
    };
    QTRY_VERIFY(reported(up, lastStatus));
    QVERIFY(!up || !reported(false, QString()));
    QCOMPARE(upOnly.count(), status.count());
    // The shorter form carries the same state, report by report.
    for (int i = 0; i < status.count(); ++i)
        QCOMPARE(upOnly.at(i), QVariantList({status.at(i).at(0)}));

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
    const auto polls = [&fixture] {
        const QList<HttpRequest> requests = fixture.cloud.clientApiRequests();
        return std::count_if(requests.cbegin(), requests.cend(), [](const HttpRequest &request) {
            return request.path.endsWith("/requests") && !request.headers.contains("authorization");
        });
    };

    // A cloud that asks for no password still gets its polls; the missing
    // password is told once, not at every interval, the way this system
    // takes it.
    QSignalSpy status(fixture.engine.get(), &Zelk::clientAPIStatusChanged);
    QTest::ignoreMessage(QtWarningMsg,
                         QRegularExpression("^Zelk::checkControlChannelForNewRequests - No client "
#ifdef Q_OS_WIN
                                            "API password: .*HKEY_CURRENT_USER\\\\Software\\\\"
                                            "BrenvikInc\\\\Qova Network Test, as the installer "
                                            "does with /PASSWORD=\\. Polling without it\\.$"));
#else
                                            "API password: .*/etc/qova-network-test/"
                                            "client_api_password\\. Polling without it\\.$"));
#endif
    fixture.engine->checkControlChannelForNewRequests();
    fixture.engine->checkControlChannelForNewRequests();
    QTRY_COMPARE(polls(), 2);
    // The window shows the channel down, saying why, whatever the cloud
    // answered the polls.
    QTRY_VERIFY(!status.isEmpty());
    QCOMPARE(status.constLast().at(0).toBool(), false);
    QVERIFY2(status.constLast().at(1).toString().startsWith(
                 QStringLiteral("No client API password has been set for this probe (Error ")),
             qPrintable(status.constLast().at(1).toString()));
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

void TestControlChannel::credentialsOnlyForCloudBases_data()
{
    QTest::addColumn<QString>("peer");
    // Whether the other host is offered the credentials.
    QTest::addColumn<bool>("offered");
    QTest::newRow("result ingester on a host of its own") << "ingester" << true;
    QTest::newRow("system code hash map on a host of its own") << "hashmap" << true;
    QTest::newRow("kill-switch host") << "killswitch" << false;
    QTest::newRow("kill-switch files on a cloud base's host")
        << "killswitch beside ingester" << false;
}

void TestControlChannel::credentialsOnlyForCloudBases()
{
    QFETCH(QString, peer);
    QFETCH(bool, offered);

    EngineFixture fixture(*certificates);
    QVERIFY(fixture.waitUntilAwake());
    Zelk &engine = *fixture.engine;
    StartRecorder recorder(engine, StartRecorder::KeepRunning);
    auto *manager = engine.findChild<QNetworkAccessManager *>();
    int otherHostReplies = 0;
    connect(manager, &QNetworkAccessManager::finished, this, [&](QNetworkReply *reply) {
        if (reply->url().host() == QLatin1String("localhost"))
            ++otherHostReplies;
    });

    // The client API itself gets its credentials once per request.
    const int before = fixture.cloud.requests().size();
    QSignalSpy status(&engine, &Zelk::clientAPIStatusChanged);
    engine.clientAPIHealthCheck();
    QTRY_VERIFY(!status.isEmpty());
    QCOMPARE(status.constLast().at(0).toBool(), true);
    // (The manager may offer credentials it has already been asked for on
    // this server at once, without a second challenge.)
    const QList<HttpRequest> health = fixture.cloud.requests().mid(before);
    QVERIFY(!health.isEmpty() && health.size() <= 2);
    QVERIFY(health.constLast().headers.contains("authorization"));

    // The same simulator under another host name, at a path where it
    // challenges as the client API does: a provider that splits its cloud
    // over hosts.
    QUrl other = fixture.cloud.apiBase();
    other.setHost(QStringLiteral("localhost"));
    if (!offered)
        QTest::ignoreMessage(QtWarningMsg, QRegularExpression("no credentials for \"localhost\""));
    int replies = 1;
    if (peer == "ingester") {
        qputenv("ZEZAVIVE_RESULT_INGESTER_URL", other.toString().toUtf8());
        engine.enqueueNewTestRequest(TestType::TCP, "127.0.0.1 1", QString(), QJsonObject(), 2);
        QTRY_COMPARE(recorder.running.size(), 1);
        engine.handleTestFinished(recorder.running.constFirst(), ResultName::TCP, QJsonObject());
    } else if (peer == "hashmap") {
        qputenv("ZEZAVIVE_SYSCODE_HASHMAP_URL", other.toString().toUtf8());
        engine.publishSystemTestCodeMapping();
    } else {
        if (peer.endsWith("ingester"))
            qputenv("ZEZAVIVE_RESULT_INGESTER_URL", other.toString().toUtf8());
        engine.setKillSwitchBase(other);
        engine.checkKillSwitch();
        replies = 2;
    }
    // A reply answers its challenge before it finishes, if it answers.
    QTRY_COMPARE(otherHostReplies, replies);
    int withCredentials = 0;
    for (const HttpRequest &request : fixture.cloud.requests().mid(before + health.size())) {
        QVERIFY(request.headers.value("host").startsWith("localhost"));
        if (request.headers.contains("authorization"))
            ++withCredentials;
    }
    QCOMPARE(withCredentials, offered ? replies : 0);
}

void TestControlChannel::aLongReplyIsTakenInParts()
{
    EngineFixture fixture(*certificates);
    QVERIFY(fixture.waitUntilAwake());
    Zelk &engine = *fixture.engine;
    StartRecorder failing(engine, StartRecorder::FailToStart, {TestType::NatBindingTimeout});
    StartRecorder running(engine, StartRecorder::KeepRunning, {TestType::TCP});
    auto *manager = engine.findChild<QNetworkAccessManager *>();
    int pollsHandled = 0;
    connect(manager, &QNetworkAccessManager::finished, this, [&](QNetworkReply *reply) {
        if (reply->url().path().endsWith(QLatin1String("/requests")))
            ++pollsHandled;
    });
    const auto answered = [&fixture] {
        QSet<QString> ids;
        for (const CloudSimulator::Acknowledgement &ack : fixture.cloud.acknowledgements())
            ids.insert(ack.requestId);
        return ids;
    };

    // A scheduled command, then a flood of items that each fail at once
    // listed before it. The cloud stops listing what was answered for good.
    const QJsonObject scheduled = with(item("s1", "SCHEDULED", "S", 60), "request", TestType::TCP);
    fixture.cloud.setCommandRequests({scheduled});
    engine.checkControlChannelForNewRequests();
    QTRY_COMPARE(answered(), QSet<QString>{"s1"});

    constexpr int flood = 250;
    QJsonArray items;
    for (int n = 0; n < flood; ++n)
        items.append(item(QStringLiteral("f%1").arg(n), "IMMEDIATE", QStringLiteral("F%1").arg(n)));
    items.append(scheduled);
    fixture.cloud.setCommandRequests(items);
    fixture.cloud.setRelistAcknowledged(false);

    // Bounded: each poll takes at most its share, so three polls take all,
    // in the order of the reply.
    QSet<QString> expected{"s1"};
    for (int poll = 0; poll < 3; ++poll) {
        const int left = flood - (poll + 1) * Zelk::maxNewRequestsPerPoll;
        if (left > 0)
            QTest::ignoreMessage(
                QtWarningMsg,
                QRegularExpression(QStringLiteral(" %1 command requests left").arg(left)));
        engine.checkControlChannelForNewRequests();
        QTRY_COMPARE(pollsHandled, poll + 2);
        for (int n = poll * Zelk::maxNewRequestsPerPoll;
             n < qMin(flood, (poll + 1) * Zelk::maxNewRequestsPerPoll); ++n)
            expected.insert(QStringLiteral("f%1").arg(n));
        QTRY_COMPARE(answered(), expected);
    }
    // The scheduled command listed behind the flood is still wanted.
    QCOMPARE(engine.getScheduledTests().keys(), QStringList{"s1"});
    QCOMPARE(fixture.cloud.acknowledgements().size(), flood + 1);
}

void TestControlChannel::reasonPhraseIsEscaped()
{
    EngineFixture fixture(*certificates);
    QVERIFY(fixture.waitUntilAwake());
    // A failure whose reason phrase would retitle a terminal showing the log.
    qputenv("ZEZAVIVE_API_URL", (fixture.cloud.apiBase().toString() + "nowhere/").toUtf8());
    fixture.cloud.setReasonPhrase("Not Found\x1b]0;owned\x07");
    QSignalSpy status(fixture.engine.get(), &Zelk::clientAPIStatusChanged);
    QTest::ignoreMessage(QtWarningMsg,
                         QRegularExpression("^Database communication error: [^\x1b\x07]*server "
                                            "replied: Not Found\\\\u001b\\]0;owned\\\\u0007$"));
    fixture.engine->clientAPIHealthCheck();
    QTRY_VERIFY(!status.isEmpty() && status.constLast().at(1).toString().startsWith("Error 6404"));
    for (const QList<QVariant> &report : status) {
        const QString text = report.at(1).toString();
        QVERIFY2(!text.contains(QChar(0x1b)) && !text.contains(QChar(0x07)), qPrintable(text));
    }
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
