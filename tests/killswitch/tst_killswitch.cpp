#include "cloud/cloudsimulator.h"
#include "cloud/softwareupdate.h"
#include "cloud/systemcode.h"
#include "common/testcertificates.h"
#include "engine/testcatalogue.h"
#include "engine/zelk.h"
#include "platform/processhandle.h"

#include <QDir>
#include <QFile>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QProcess>
#include <QSettings>
#include <QSignalSpy>
#include <QTcpServer>
#include <QTemporaryDir>
#include <QTimer>
#include <QtTest>

#include <algorithm>
#include <memory>

// The kill switch, the system code mapping and the update check, against the
// in-process cloud over HTTPS. Timers are driven through their slots.
class TestKillSwitch : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void startUpWakesOnlyAfterBothAnswers();
    // Apart from the wake-up: the stand-in updater is a shell script, which
    // a Windows build cannot launch.
    void wakingChecksForAnUpdate();
    void killallHibernatesUntilItIsGone();
    void engagedMeansSilence();
    void failuresKeepTheProbeHibernating_data();
    void failuresKeepTheProbeHibernating();
    void mappingEnvironmentTags_data();
    void mappingEnvironmentTags();
    void updateCheckFollowsItsSwitch();
    void updaterRunsOneAtATime();

private:
    QTemporaryDir certificateDirectory;
    std::unique_ptr<TestCertificates> certificates;
};

namespace {

const QString systemCode = QStringLiteral("0b5e3f0e-1111-4222-8333-944445555666");
const QStringList environmentTags{"ZEZAVIVE_HOST", "ZEZAVIVE_SITE", "ZEZAVIVE_SERVICE",
                                  "ZEZAVIVE_PROVIDER"};

// A probe with its own settings and application folder, whose updater is a
// stand-in that records the arguments of each launch in a file of its own.
struct Probe
{
    explicit Probe(const TestCertificates &certificates, bool untrustedCloud = false)
        : cloud(certificates, untrustedCloud),
          settings(directory.filePath(QStringLiteral("probe.ini")), QSettings::IniFormat)
    {
        cloud.listen();
        qputenv("ZEZAVIVE_API_URL", cloud.apiBase().toString().toUtf8());
        qputenv("ZEZAVIVE_RESULT_INGESTER_URL", cloud.resultIngesterBase().toString().toUtf8());
        qputenv("ZEZAVIVE_SYSCODE_HASHMAP_URL", cloud.systemCodeHashMapBase().toString().toUtf8());
        settings.setValue(QStringLiteral("system_test_code"), systemCode);
        settings.setValue(QStringLiteral("extra_ca_file"), certificates.caFile());
        settings.setValue(QStringLiteral("allow_local_destinations"), true);
        updaterDirectory = SoftwareUpdate::updaterDirectory(directory.path());
        QDir().mkpath(updaterDirectory);
        writeStandInUpdater();
        engine = std::make_unique<Zelk>(&settings);
        engine->setKillSwitchBase(cloud.killSwitchBase());
        engine->setApplicationDirectory(directory.path());
    }

    void writeStandInUpdater()
    {
        QFile script(QDir(updaterDirectory).filePath(SoftwareUpdate::installedUpdaterName));
        script.open(QIODevice::WriteOnly);
        script.write("#!/bin/sh\n"
                     // Started from its open file, a script's $0 is
                     // /dev/fd/N: its folder is its working directory.
                     "dir=\"$PWD\"\n"
                     "for a in \"$@\"; do printf '%s\\n' \"$a\"; done > \"$dir/partial.$$\"\n"
                     "mv \"$dir/partial.$$\" \"$dir/launch.$$\"\n");
        script.close();
        script.setPermissions(script.permissions() | QFileDevice::ExeOwner);
    }

    // The argument lists of the updater launches so far.
    QList<QStringList> launches() const
    {
        QList<QStringList> found;
        const QStringList records =
            QDir(updaterDirectory).entryList({QStringLiteral("launch.*")}, QDir::Files);
        for (const QString &record : records) {
            QFile file(QDir(updaterDirectory).filePath(record));
            file.open(QIODevice::ReadOnly);
            found.append(QString::fromUtf8(file.readAll()).split('\n', Qt::SkipEmptyParts));
        }
        return found;
    }

    int authorizedRequestsTo(const QByteArray &prefix) const
    {
        const QList<HttpRequest> requests = cloud.requests();
        return int(std::count_if(requests.begin(), requests.end(), [&](const HttpRequest &r) {
            return r.path.startsWith(prefix) && r.headers.contains("authorization");
        }));
    }

    QTimer *timer(const char *name) const { return engine->findChild<QTimer *>(name); }

    int requestsTo(const QByteArray &prefix) const
    {
        const QList<HttpRequest> requests = cloud.requests();
        return int(std::count_if(requests.begin(), requests.end(),
                                 [&](const HttpRequest &r) { return r.path.startsWith(prefix); }));
    }

    QTemporaryDir directory;
    CloudSimulator cloud;
    QSettings settings;
    QString updaterDirectory;
    std::unique_ptr<Zelk> engine;
};

QStringList expectedUpdaterArguments(const Probe &probe)
{
    return {"--mode",
            "unattended",
            "--unattendedmodebehavior",
            "download",
            "--url",
            probe.cloud.apiBase().toString() +
                "auto-update.xml?currentVersion=2.0.3&systemCode=" + systemCode};
}

} // namespace

void TestKillSwitch::initTestCase()
{
    QVERIFY(certificateDirectory.isValid());
    certificates = std::make_unique<TestCertificates>(certificateDirectory.path());
    QVERIFY2(certificates->generate(), qPrintable(certificates->errorString()));
}

void TestKillSwitch::init()
{
    for (const QString &tag : environmentTags)
        qunsetenv(tag.toLatin1());
}

void TestKillSwitch::startUpWakesOnlyAfterBothAnswers()
{
    Probe probe(*certificates);
    QSignalSpy hibernation(probe.engine.get(), &Zelk::hibernationStatusChanged);
    // The shorter forms, as a window connects them by name.
    QSignalSpy codeOnly(probe.engine.get(), SIGNAL(hibernationStatusChanged(int)));
    QSignalSpy noArguments(probe.engine.get(), SIGNAL(hibernationStatusChanged()));
    QVERIFY(probe.engine->init());
    QVERIFY(probe.engine->isHibernating());

    QTRY_COMPARE(hibernation.count(), 1);
    QCOMPARE(hibernation.first(), QVariantList({0, 0}));
    QCOMPARE(codeOnly.count(), 1);
    QCOMPARE(codeOnly.first(), QVariantList({0}));
    QCOMPARE(noArguments.count(), 1);
    QVERIFY(!probe.engine->isHibernating());
    QTRY_COMPARE(probe.cloud.mappings().size(), 1);

    // The two kill-switch reads come first; nothing else is asked before both
    // have been answered.
    const QList<HttpRequest> requests = probe.cloud.requests();
    QVERIFY(requests.size() >= 3);
    QStringList firstTwo{QString::fromLatin1(requests.at(0).path),
                         QString::fromLatin1(requests.at(1).path)};
    firstTwo.sort();
    QCOMPARE(firstTwo, QStringList({"/zlkkillswitch/" + systemCode, "/zlkkillswitch/killall"}));
    // Waking checks the client API's health once: one request, and its
    // answer to the challenge.
    QVERIFY(probe.authorizedRequestsTo("/zezavive/v2/health") <= 1);

    const QJsonObject mapping = probe.cloud.mappings().constFirst();
    int mappingPosts = 0;
    for (const HttpRequest &posted : probe.cloud.requests()) {
        if (posted.method == "POST" && posted.path.contains("syscodehashmap")) {
            ++mappingPosts;
            QCOMPARE(posted.headers.value("content-type"), QByteArray("application/json"));
        }
    }
    QVERIFY(mappingPosts >= 1);
    const quint32 hash = systemTestCodeHash(QUuid(systemCode));
    QCOMPARE(mapping.value("client_version").toString(), QStringLiteral("2.0.3"));
    QCOMPARE(mapping.value("system_test_code").toString(), systemCode);
    QCOMPARE(mapping.value("system_test_code_hash").toString(), systemTestCodeHashText(hash));
    QCOMPARE(mapping.value("system_test_code_hash_word_list").toString(),
             systemTestCodeHashWords(hash));
    QVERIFY(QDateTime::fromString(mapping.value("timestamp").toString(), Qt::ISODate).isValid());
    QVERIFY(mapping.value("timestamp").toString().endsWith('Z'));

    QCOMPARE(probe.timer("killSwitchTimer")->interval(), 60000);
    QVERIFY(probe.timer("killSwitchTimer")->isActive());
}

void TestKillSwitch::wakingChecksForAnUpdate()
{
    Probe probe(*certificates);
    QVERIFY(probe.engine->init());
    QTRY_COMPARE(probe.launches().size(), 1);
    QCOMPARE(probe.launches().constFirst(), expectedUpdaterArguments(probe));
}

void TestKillSwitch::killallHibernatesUntilItIsGone()
{
    QStringList started; // outlives the engine, whose test handler fills it
    Probe probe(*certificates);
    QSignalSpy hibernation(probe.engine.get(), &Zelk::hibernationStatusChanged);
    probe.engine->init();
    QTRY_COMPARE(hibernation.count(), 1);
    QTRY_COMPARE(probe.cloud.mappings().size(), 1);

    // One test runs and never ends; a second one has to wait behind it. A
    // request starts when its lookup ends, and lookups run side by side, so
    // the second is only asked for once the first runs: under Wine the
    // second lookup often ended first, and the first request then waited.
    // Both lookups end before the switch engages, so that the second one
    // waits in the queue, not in its lookup. 127.0.0.2 is looked up in
    // reverse through the system's resolver, which takes about 10 s where no name
    // server answers.
    QSignalSpy lookups(probe.engine.get(), &Zelk::hostLookupFinished);
    probe.engine->replaceTestHandler(TestType::Bandwidth, [&started](const CommandRequest &r) {
        started.append(r.getArguments());
        return true;
    });
    probe.engine->enqueueNewTestRequest(TestType::Bandwidth, "127.0.0.1", QString(), {}, 2);
    QTRY_COMPARE(started, QStringList{"127.0.0.1"});
    probe.engine->enqueueNewTestRequest(TestType::Bandwidth, "127.0.0.2", QString(), {}, 2);
    QTRY_COMPARE_WITH_TIMEOUT(lookups.count(), 2, 30000);
    QVERIFY(probe.engine->isTestEnqueuedOrRunning(TestType::Bandwidth, "127.0.0.2"));
    QCOMPARE(started, QStringList{"127.0.0.1"});

    probe.cloud.setKillSwitchStatus("killall", 200);
    hibernation.clear();
    probe.engine->checkKillSwitch();
    QTRY_COMPARE(hibernation.count(), 1);
    QCOMPARE(hibernation.first().at(0).toInt(), 3200);
    const int duration = hibernation.first().at(1).toInt();
    QVERIFY2(duration >= 60 && duration <= 1200, qPrintable(QString::number(duration)));
    QVERIFY(probe.engine->isHibernating());
    QCOMPARE(probe.timer("killSwitchTimer")->interval(), duration * 1000);
    QVERIFY(probe.timer("killSwitchTimer")->isActive());
    QVERIFY(!probe.engine->isTestEnqueuedOrRunning(TestType::Bandwidth, "127.0.0.2"));
    QVERIFY(probe.engine->isTestEnqueuedOrRunning(TestType::Bandwidth, "127.0.0.1"));
    for (const char *name : {"updateTimer", "inDepthTimer", "periodicTimer", "controlChannelTimer"})
        QVERIFY2(!probe.timer(name)->isActive(), name);

    // The code file's 404 alone does not wake the probe; every read of an
    // engaged switch draws a new pause.
    hibernation.clear();
    probe.engine->checkKillSwitch();
    QTRY_COMPARE(hibernation.count(), 1);
    QCOMPARE(hibernation.first().at(0).toInt(), 3200);
    QVERIFY(probe.engine->isHibernating());

    // Each health check is one reply, whatever its authentication took.
    int healthChecks = 0;
    auto *manager = probe.engine->findChild<QNetworkAccessManager *>();
    QVERIFY(manager);
    connect(manager, &QNetworkAccessManager::finished, this, [&healthChecks](QNetworkReply *reply) {
        healthChecks += reply->url().path().endsWith(QLatin1String("/health")) ? 1 : 0;
    });
    probe.cloud.removeKillSwitch("killall");
    hibernation.clear();
    probe.engine->checkKillSwitch();
    QTRY_COMPARE(hibernation.count(), 1);
    QCOMPARE(hibernation.first(), QVariantList({0, 0}));
    QTRY_COMPARE(healthChecks, 1);
    QVERIFY(!probe.engine->isHibernating());
    QCOMPARE(probe.timer("killSwitchTimer")->interval(), 60000);
    QVERIFY(probe.timer("updateTimer")->isActive());

    // Awake, a further pair of 404s changes nothing, and by the time they
    // have been read the mapping has still been published only once.
    const int killSwitchReads = probe.requestsTo("/zlkkillswitch/");
    hibernation.clear();
    probe.engine->checkKillSwitch();
    QTRY_COMPARE(probe.requestsTo("/zlkkillswitch/"), killSwitchReads + 2);
    QCOMPARE(hibernation.count(), 0);
    QCOMPARE(probe.cloud.mappings().size(), 1);
    QCOMPARE(healthChecks, 1);
}

void TestKillSwitch::engagedMeansSilence()
{
    Probe probe(*certificates);
    QSignalSpy hibernation(probe.engine.get(), &Zelk::hibernationStatusChanged);
    probe.engine->init();
    QTRY_COMPARE(hibernation.count(), 1);
    QTRY_COMPARE(probe.cloud.mappings().size(), 1);
    QTRY_VERIFY(probe.requestsTo("/zezavive/v2/targets") >= 1 &&
                probe.requestsTo("/zezavive/v2/health") >= 2);
    probe.settings.setValue("client_api_password", CloudSimulator::testPassword());
    int starts = 0;
    probe.engine->replaceTestHandler(TestType::TCP, [&starts](const CommandRequest &) {
        ++starts;
        return true;
    });

    // A poll whose reply would order a test, and a command whose host lookup
    // runs, both in flight when "killall" appears.
    probe.cloud.setCommandRequests(
        {CloudSimulator::immediateItem("p1", TestType::TCP, "127.0.0.1 9")});
    probe.cloud.setKillSwitchStatus("killall", 200);
    QSignalSpy lookups(probe.engine.get(), &Zelk::hostLookupFinished);
    CommandRequest looking(TestType::TCP, QStringLiteral("localhost 9"), QString());
    looking.setTestCode(QUuid::createUuid());
    looking.setId(QStringLiteral("l1"));
    looking.setPriority(3);
    // The switch is found engaged just as the cloud answers the poll, with
    // the lookup of a command just begun.
    int before = -1;
    const QMetaObject::Connection engage =
        connect(&probe.cloud, &CloudSimulator::commandRequestsPolled, this, [&] {
            before = probe.cloud.requests().size();
            probe.engine->enqueueTestRequest(looking);
            probe.engine->handleActiveKillswitch(
                probe.cloud.killSwitchBase().resolved(QUrl("killall")), 3200);
        });
    probe.engine->checkControlChannelForNewRequests();
    QTRY_VERIFY(before >= 0);
    disconnect(engage);
    QVERIFY(!looking.getRunCode().isNull());

    // Once the lookup has ended and both switches have been read again,
    // nothing but those reads has reached the cloud.
    QTRY_COMPARE(lookups.count(), 1);
    probe.engine->checkKillSwitch();
    QTRY_COMPARE(hibernation.count(), 3);
    QTRY_VERIFY(probe.cloud.requests().mid(before).size() >= 2);
    const QList<HttpRequest> after = probe.cloud.requests().mid(before);
    for (const HttpRequest &request : after)
        QVERIFY2(request.path.startsWith("/zlkkillswitch/"),
                 (request.method + " " + request.path).constData());
    QCOMPARE(after.size(), 2);
    QCOMPARE(starts, 0);
    QVERIFY(probe.cloud.acknowledgements().isEmpty());
    QVERIFY(!probe.engine->isTestEnqueuedOrRunning(TestType::TCP, "localhost 9"));
    QVERIFY(!probe.engine->isTestEnqueuedOrRunning(TestType::TCP, "127.0.0.1 9"));
}

void TestKillSwitch::failuresKeepTheProbeHibernating_data()
{
    QTest::addColumn<bool>("untrusted");
    QTest::addColumn<bool>("unreachable");
    QTest::addColumn<int>("killallStatus");
    QTest::addColumn<int>("failingSwitches");
    QTest::addColumn<QList<int>>("codes");

    QTest::newRow("killall 200") << false << false << 200 << 1 << QList<int>{3200};
    QTest::newRow("killall 500: Qt's error, then the status")
        << false << false << 500 << 1
        << QList<int>{2000 + QNetworkReply::InternalServerError, 3500};
    QTest::newRow("untrusted certificate: TLS, handshake, no status")
        << true << false << 404 << 2 << QList<int>{1000, 2006, 3000};
    QTest::newRow("host refuses: network error, no status")
        << false << true << 404 << 2
        << QList<int>{2000 + QNetworkReply::ConnectionRefusedError, 3000};
}

void TestKillSwitch::failuresKeepTheProbeHibernating()
{
    QFETCH(bool, untrusted);
    QFETCH(bool, unreachable);
    QFETCH(int, killallStatus);
    QFETCH(int, failingSwitches);
    QFETCH(QList<int>, codes);

    Probe probe(*certificates, untrusted);
    probe.cloud.setKillSwitchStatus("killall", killallStatus);
    if (unreachable) {
        QTcpServer closed;
        QVERIFY(closed.listen(QHostAddress::LocalHost));
        QUrl base = probe.cloud.killSwitchBase();
        base.setPort(closed.serverPort());
        closed.close();
        probe.engine->setKillSwitchBase(base);
    }
    QSignalSpy hibernation(probe.engine.get(), &Zelk::hibernationStatusChanged);
    probe.engine->init();

    // Every failed read ends with its finished reply, a code of 3000 or more.
    auto finishedReads = [&] {
        return int(std::count_if(hibernation.begin(), hibernation.end(),
                                 [](const QVariantList &a) { return a.at(0).toInt() >= 3000; }));
    };
    QTRY_COMPARE(finishedReads(), failingSwitches);
    QSet<int> seen;
    for (const QVariantList &arguments : qAsConst(hibernation)) {
        seen.insert(arguments.at(0).toInt());
        const int duration = arguments.at(1).toInt();
        QVERIFY2(duration >= 60 && duration <= 1200, qPrintable(QString::number(duration)));
    }
    QCOMPARE(seen, QSet<int>(codes.begin(), codes.end()));
    // The last engagement sets the pause and the code the window keeps.
    QCOMPARE(hibernation.constLast().at(0).toInt(), codes.last());
    QCOMPARE(probe.timer("killSwitchTimer")->interval(),
             hibernation.constLast().at(1).toInt() * 1000);
    QVERIFY(probe.engine->isHibernating());
    QCOMPARE(probe.requestsTo("/zezavive/"), 0);
    QVERIFY(!probe.timer("updateTimer")->isActive());
}

void TestKillSwitch::mappingEnvironmentTags_data()
{
    QTest::addColumn<QStringList>("defined");
    QTest::addColumn<QJsonObject>("expected");

    QTest::newRow("none defined: no tag keys") << QStringList() << QJsonObject();
    QTest::newRow("site defined but empty: an empty string")
        << QStringList{"ZEZAVIVE_SITE="} << QJsonObject{{"v_site", ""}};
    QTest::newRow("all four") << QStringList{"ZEZAVIVE_HOST=probe-7", "ZEZAVIVE_SITE=Oslo",
                                             "ZEZAVIVE_SERVICE=voice", "ZEZAVIVE_PROVIDER=acme"}
                              << QJsonObject{{"host", "probe-7"},
                                             {"v_site", "Oslo"},
                                             {"v_service", "voice"},
                                             {"v_provider", "acme"}};
}

void TestKillSwitch::mappingEnvironmentTags()
{
    QFETCH(QStringList, defined);
    QFETCH(QJsonObject, expected);
    for (const QString &variable : defined)
        qputenv(variable.section('=', 0, 0).toLatin1(), variable.section('=', 1).toUtf8());

    Probe probe(*certificates);
    probe.engine->init();
    QTRY_COMPARE(probe.cloud.mappings().size(), 1);

    QJsonObject tags;
    const QJsonObject mapping = probe.cloud.mappings().constFirst();
    for (const char *key : {"host", "v_site", "v_service", "v_provider"}) {
        if (mapping.contains(key))
            tags.insert(key, mapping.value(key));
    }
    QCOMPARE(tags, expected);
}

void TestKillSwitch::updateCheckFollowsItsSwitch()
{
    Probe probe(*certificates);
    // An updater left running from an earlier start is ended before its file
    // is replaced.
    const QString launchCopy =
        QDir(probe.updaterDirectory).filePath(SoftwareUpdate::launchUpdaterName);
    QVERIFY(QFile::copy("/bin/sleep", launchCopy));
    QProcess leftOver;
    auto stop = qScopeGuard([&] {
        leftOver.kill();
        leftOver.waitForFinished();
    });
    leftOver.start(launchCopy, {"60"});
    QVERIFY(leftOver.waitForStarted());
    QTRY_VERIFY(QFile::symLinkTarget(QStringLiteral("/proc/%1/exe").arg(leftOver.processId()))
                    .endsWith(SoftwareUpdate::launchUpdaterName));

    // Kept in hibernation, so that only the slots driven here launch.
    probe.cloud.setKillSwitchStatus("killall", 200);
    QSignalSpy hibernation(probe.engine.get(), &Zelk::hibernationStatusChanged);
    probe.engine->init();
    QVERIFY(leftOver.waitForFinished(5000));
    QTRY_VERIFY(hibernation.count() >= 1);
    QVERIFY(!probe.timer("updateTimer")->isActive());

    // A timer that fires while checking is off launches nothing.
    probe.engine->checkForSofwareUpdate();
    QVERIFY(!probe.timer("updateTimer")->isActive());

    probe.engine->enableUpdateChecking(true);
    QTimer *updateTimer = probe.timer("updateTimer");
    QVERIFY(updateTimer->isActive());
    QVERIFY2(updateTimer->interval() >= 60 * 60000 && updateTimer->interval() <= 1440 * 60000,
             qPrintable(QString::number(updateTimer->interval())));

    probe.engine->checkForSofwareUpdate();
    QTRY_COMPARE(probe.launches().size(), 1);
    QCOMPARE(probe.launches().constFirst(), expectedUpdaterArguments(probe));
    QVERIFY(updateTimer->isActive());

    probe.engine->enableUpdateChecking(false);
    QVERIFY(!updateTimer->isActive());
}

void TestKillSwitch::updaterRunsOneAtATime()
{
    Probe probe(*certificates);
    // The updater keeps running until the test lets it go.
    QFile script(QDir(probe.updaterDirectory).filePath(SoftwareUpdate::installedUpdaterName));
    QVERIFY(script.open(QIODevice::Append));
    script.write("for i in $(seq 600); do [ -e \"$dir/release\" ] && exit 0; sleep 0.1; done\n");
    script.close();
    // Kept in hibernation, so that only the slots driven here launch; the
    // switch is read before checking is turned on, or its answer would turn
    // checking off again.
    probe.cloud.setKillSwitchStatus("killall", 200);
    QSignalSpy hibernation(probe.engine.get(), &Zelk::hibernationStatusChanged);
    probe.engine->init();
    QTRY_VERIFY(hibernation.count() >= 1);
    probe.engine->enableUpdateChecking(true);
    const QString release = QDir(probe.updaterDirectory).filePath("release");
    auto letGo = qScopeGuard([&] { QFile(release).open(QIODevice::WriteOnly); });

    probe.engine->checkForSofwareUpdate();
    QTRY_COMPARE_WITH_TIMEOUT(probe.launches().size(), 1, 20000);
    QTest::ignoreMessage(QtDebugMsg, "The auto update process is still running");
    probe.engine->checkForSofwareUpdate();
    QVERIFY(probe.timer("updateTimer")->isActive());

    // Once it has ended, the next check launches again.
    const QString record =
        QDir(probe.updaterDirectory).entryList({QStringLiteral("launch.*")}).constFirst();
    const Platform::ProcessHandle first(record.section('.', 1).toLongLong());
    QVERIFY(QFile(release).open(QIODevice::WriteOnly));
    QTRY_VERIFY_WITH_TIMEOUT(!first.isRunning(), 20000);
    probe.engine->checkForSofwareUpdate();
    QTRY_COMPARE_WITH_TIMEOUT(probe.launches().size(), 2, 20000);
}

QTEST_GUILESS_MAIN(TestKillSwitch)
#include "tst_killswitch.moc"
