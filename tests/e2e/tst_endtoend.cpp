#include "bandwidth/bandwidthserver.h"
#include "buildconfig.h"
#include "cloud/cloudsimulator.h"
#include "common/testcertificates.h"
#include "engine/testcatalogue.h"
#include "engine/zelk.h"
#include "labnetwork.h"
#include "natbinding/natbindingserver.h"
#include "reversetraceroute/icmphopprober.h"
#include "reversetraceroute/reversetracerouteserver.h"
#include "sip/siptestserver.h"
#include "stream/streamserver.h"
#include "udpecho/udpechoserver.h"

#include <QDir>
#include <QElapsedTimer>
#include <QHostAddress>
#include <QJsonArray>
#include <QJsonDocument>
#include <QProcess>
#include <QSettings>
#include <QSignalSpy>
#include <QTcpServer>
#include <QTemporaryDir>
#include <QUdpSocket>
#include <QUuid>
#include <QtTest>

#include <memory>
#include <sys/stat.h>
#include <unistd.h>

// The real program in daemon mode behind a NAT router, talking to the
// provider's cloud and test servers as it would in the field: its built-in
// host names resolve (through the probe host's own /etc/hosts) to the server
// host, where the cloud simulator answers on 443 with a certificate of the
// test CA naming them. The cloud orders every test type at once through the
// control channel and each posted document is checked against its type's
// table; then "killall" silences the daemon. The daemon runs with what the
// packaged unit leaves it (see startDaemon), so every test type is shown to
// work with CAP_NET_RAW as its only privilege.
//
// The daemon re-reads a kill switch that has engaged only after 60 to 1200
// seconds, longer than a CI run may wait, so the way back (waiting tests
// dropped, the probe waking once the switch is gone) is shown by an engine in
// this process on the same probe host, whose kill-switch reads the test starts
// itself.
class TestEndToEnd : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanupTestCase();
    void everyTypeIsPostedOnce();
    void postedDocument_data();
    void postedDocument();
    void killallHibernatesTheDaemon();
    void engineDropsWaitingTestsAndWakes();
    void hibernatingDaemonLeavesTheClientApiAlone();

private:
    bool startServers();
    bool startDaemon();
    QJsonArray commandsForEveryType();
    QString daemonLog();

    std::unique_ptr<LabNetwork> lab;
    QTemporaryDir directory;
    // A user id from the range systemd gives dynamic users, with no account.
    static constexpr uid_t daemonUser = 61234;
    std::unique_ptr<TestCertificates> certificates;
    std::unique_ptr<CloudSimulator> cloud;
    std::unique_ptr<CloudSimulator> engineCloud;
    std::unique_ptr<UdpEchoServer> echo;
    std::unique_ptr<NatBindingServer> natBinding;
    std::unique_ptr<NatBindingServer> natBindingTimeout;
    std::unique_ptr<SipTestServer> sip;
    std::unique_ptr<StreamServer> stream;
    std::unique_ptr<BandwidthServer> bandwidth;
    std::unique_ptr<IcmpHopProber> hopProber;
    std::unique_ptr<ReverseTracerouteServer> reverseTraceroute;
    std::unique_ptr<QTcpServer> tcpPeer;
    QProcess daemon;
    QByteArray daemonOutput;
    QMap<QString, QJsonObject> orders; // result name -> the command item
    int clientApiRequestsAtHibernation = -1;
    QElapsedTimer sinceHibernation;
};

namespace {

const QString labName = QStringLiteral("e2e");
const QString server = LabNetwork::serverAddress().toString();
const QString secondServer = QStringLiteral("198.18.2.3");
const QString systemCode = QStringLiteral("e2e0c0de-1111-4222-8333-944445555666");
constexpr quint16 httpsPort = 443;
constexpr quint16 engineCloudPort = 8443;

// The provider's names the program has built in, all served by the server
// host here.
const QStringList providerHosts{QStringLiteral(QOVA_API_HOST), QStringLiteral(QOVA_STATIC_HOST),
                                QStringLiteral(QOVA_SIP_REGISTRATION_HOST),
                                QStringLiteral(QOVA_DOMAIN), QStringLiteral(QOVA_ROUTE_PROBE_HOST)};

QJsonObject command(const QString &type, const QString &arguments,
                    const QJsonObject &parameters = {})
{
    QJsonObject item{{"id", "e2e-" + type.toLower()},
                     {"requestType", "IMMEDIATE"},
                     {"executionState", "REQUESTED"},
                     {"timestamp", "now"},
                     {"dateStart", "now-60"},
                     {"dateEnd", "now+3600"},
                     {"request", type},
                     {"arguments", arguments},
                     {"period", 0},
                     {"requestTestNote", "end to end " + type},
                     {"testCode", QUuid::createUuid().toString(QUuid::WithoutBraces)}};
    if (!parameters.isEmpty())
        item.insert("parameters", parameters);
    return item;
}

// Whether a posted value is what its table row asks for. Besides plain
// values (compared exactly) a row may ask, as a string:
//   "<any>"          present
//   "<number>"       a number of at least 0
//   "<positive>"     a number above 0
//   "<mac>"          a MAC address text
//   "<path-to:A>"    hops whose last one reached A
//   "<contains:T>"   a value whose JSON text holds T
bool matches(const QJsonValue &value, const QJsonValue &expected)
{
    if (value.isUndefined())
        return false;
    const QString rule = expected.toString();
    if (!expected.isString() || !rule.startsWith('<') || !rule.endsWith('>'))
        return value == expected;
    if (rule == QLatin1String("<any>"))
        return true;
    if (rule == QLatin1String("<number>"))
        return value.isDouble() && value.toDouble() >= 0;
    if (rule == QLatin1String("<positive>"))
        return value.isDouble() && value.toDouble() > 0;
    if (rule == QLatin1String("<mac>"))
        return QRegularExpression(QStringLiteral("^([0-9a-fA-F]{2}[:-]){5}[0-9a-fA-F]{2}$"))
            .match(value.toString())
            .hasMatch();
    const QString argument = rule.mid(rule.indexOf(':') + 1).chopped(1);
    if (rule.startsWith(QLatin1String("<path-to:"))) {
        const QJsonObject last = value.toArray().last().toObject();
        return last.value("node_address").toString() == argument && last.value("attained").toBool();
    }
    if (rule.startsWith(QLatin1String("<contains:"))) {
        const QByteArray text = value.isObject()  ? QJsonDocument(value.toObject()).toJson()
                                : value.isArray() ? QJsonDocument(value.toArray()).toJson()
                                                  : value.toVariant().toString().toUtf8();
        return text.contains(argument.toUtf8());
    }
    return false;
}

} // namespace

void TestEndToEnd::initTestCase()
{
    if (!LabNetwork::available())
        QSKIP("the namespace lab needs root");
    QVERIFY(directory.isValid());
    certificates = std::make_unique<TestCertificates>(directory.filePath("ca"),
                                                      providerHosts + QStringList{server});
    QVERIFY2(certificates->generate(), qPrintable(certificates->errorString()));

    lab = std::make_unique<LabNetwork>(labName, LabNetwork::Options{1, true});
    QVERIFY(lab->up());
    QByteArray hosts = "127.0.0.1 localhost\n" + server.toLatin1();
    for (const QString &host : providerHosts)
        hosts += ' ' + host.toLatin1();
    QVERIFY(lab->writeEtcFile("probe", "hosts", hosts + '\n'));
    QVERIFY(lab->writeEtcFile("probe", "resolv.conf", "nameserver " + server.toLatin1() + '\n'));

    QVERIFY(startServers());
    QVERIFY(startDaemon());

    // The first poll of the control channel comes half a minute after the
    // probe woke up; it hands out every type at once, and the cloud then
    // forgets them as the real one does once they are acknowledged.
    const QJsonArray commands = commandsForEveryType();
    cloud->setCommandRequests(commands);
    QTRY_VERIFY_WITH_TIMEOUT(cloud->pollCount() >= 1, 45000);
    cloud->setCommandRequests({});
    QTRY_VERIFY2_WITH_TIMEOUT(cloud->results().size() >= commands.size(),
                              qPrintable(daemonLog().right(6000)), 150000);
}

bool TestEndToEnd::startServers()
{
    // Sockets keep the namespace they were opened in: everything from here
    // to the daemon's start lives on the server host.
    if (!lab->run("server", {"ip", "addr", "add", secondServer + "/24", "dev", "eth0"}) ||
        !lab->enter("server"))
        return false;
    const QHostAddress address = LabNetwork::serverAddress();
    cloud = std::make_unique<CloudSimulator>(*certificates);
    engineCloud = std::make_unique<CloudSimulator>(*certificates);
    echo = std::make_unique<UdpEchoServer>();
    // The timeout search asks a server of its own, on a second address, that
    // acts as a NAT forgetting idle mappings after two seconds and so ends
    // the search early; the stress test asks a plain one.
    NatBindingFaults faults;
    faults.cutOff = 2;
    natBindingTimeout = std::make_unique<NatBindingServer>(faults);
    natBinding = std::make_unique<NatBindingServer>();
    sip = std::make_unique<SipTestServer>();
    stream = std::make_unique<StreamServer>();
    bandwidth = std::make_unique<BandwidthServer>();
    bandwidth->setGrantedSeconds({1});
    hopProber = std::make_unique<IcmpHopProber>();
    tcpPeer = std::make_unique<QTcpServer>();
    if (!hopProber->open())
        return false;
    reverseTraceroute = std::make_unique<ReverseTracerouteServer>(hopProber->prober());
    const bool listening =
        cloud->listen(address, httpsPort) && engineCloud->listen(address, engineCloudPort) &&
        echo->listen(address) && natBinding->listen(address) &&
        natBindingTimeout->listen(QHostAddress(secondServer)) && sip->listen(address) &&
        stream->listen(address) && bandwidth->listen(address) &&
        reverseTraceroute->listen(address) && tcpPeer->listen(address);
    if (!listening)
        return false;

    // The DNS test asks the resolvers of the probe's resolv.conf for the
    // provider's default names.
    lab->start("server", "dnsmasq",
               {"--keep-in-foreground", "--conf-file=/dev/null", "--no-resolv", "--no-hosts",
                "--pid-file", "--user=root", "--bind-interfaces", "--listen-address=" + server,
                "--host-record=" QOVA_DOMAIN "," + server,
                "--srv-host=_sip._udp." QOVA_SIP_REGISTRATION_HOST "," QOVA_SIP_REGISTRATION_HOST
                ",5060,20,10"});
    return QTest::qWaitFor(
        [&] {
            QUdpSocket taken;
            return !taken.bind(address, 53, QUdpSocket::DontShareAddress);
        },
        10000);
}

bool TestEndToEnd::startDaemon()
{
    // The daemon runs as the packaged unit runs it: a user of its own with
    // its settings in a state folder only it may enter, the client API
    // password handed over in a credentials folder (not in its settings),
    // CAP_NET_RAW as its one capability, no way to gain more, no memory both
    // writable and executable, umask 077 and the unit's limits on open files
    // and tasks.
    if (::chmod(QFile::encodeName(directory.path()).constData(), 0711) != 0)
        return false;
    const QString stateHome = directory.filePath("state");
    const QString settingsPath =
        QDir(stateHome).filePath(QStringLiteral("BrenvikInc/Qova Network Test.conf"));
    const QString caFile = QDir(stateHome).filePath("ca.crt");
    QDir().mkpath(QFileInfo(settingsPath).absolutePath());
    if (!QFile::copy(certificates->caFile(), caFile))
        return false;
    {
        QSettings settings(settingsPath, QSettings::IniFormat);
        settings.setValue("verbose", true);
        settings.setValue("extra_ca_file", caFile);
        settings.setValue("system_test_code", systemCode);
    }
    const QString credentials = directory.filePath("credentials");
    const QString passwordFile = QDir(credentials).filePath("client_api_password");
    QDir().mkpath(credentials);
    {
        QFile password(passwordFile);
        if (!password.open(QIODevice::WriteOnly))
            return false;
        password.write(CloudSimulator::testPassword().toUtf8() + '\n');
    }
    const struct
    {
        QString path;
        mode_t mode;
    } owned[] = {{stateHome, 0700},    {QFileInfo(settingsPath).absolutePath(), 0700},
                 {settingsPath, 0600}, {caFile, 0600},
                 {credentials, 0500},  {passwordFile, 0400}};
    for (const auto &entry : owned) {
        const QByteArray path = QFile::encodeName(entry.path);
        if (::chown(path.constData(), daemonUser, daemonUser) != 0 ||
            ::chmod(path.constData(), entry.mode) != 0)
            return false;
    }

    // The cloud's bases name the provider's host, as a field probe's would.
    const QString api = QStringLiteral("https://" QOVA_API_HOST);
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert("XDG_CONFIG_HOME", stateHome);
    environment.insert("HOME", stateHome);
    environment.insert("CREDENTIALS_DIRECTORY", credentials);
    environment.insert("ZEZAVIVE_API_URL", api + "/zezavive/v2/");
    environment.insert("ZEZAVIVE_RESULT_INGESTER_URL", api + "/zezavive/");
    environment.insert("ZEZAVIVE_SYSCODE_HASHMAP_URL", api + "/zezavive/");
    daemon.setProcessEnvironment(environment);
    daemon.setProcessChannelMode(QProcess::MergedChannels);
    connect(&daemon, &QProcess::readyRead, this, [this] { daemonOutput += daemon.readAll(); });
    // "ip netns exec" mounts the probe's hosts and resolv.conf, the shell sets
    // the unit's umask and limits, perl refuses memory that is writable and
    // executable (prctl PR_SET_MDWE, inherited across exec, as
    // MemoryDenyWriteExecute= does), and setpriv drops to the daemon's user;
    // each becomes the next, so the process's PID is the daemon's own.
    // 157 is prctl on x86-64; 65 PR_SET_MDWE, 1 PR_MDWE_REFUSE_EXEC_GAIN.
    const QString refuseWritableExecutableMemory =
        "syscall(157, 65, 1, 0, 0, 0) == 0 or die \"PR_SET_MDWE: $!\"; exec @ARGV or die";
    const QString user = QString::number(daemonUser);
    const QStringList umask{"sh", "-c", "umask 077 && exec \"$@\"", "sh"};
    const QStringList limits{"prlimit", "--nofile=1024", "--nproc=64", "--"};
    const QStringList memory{"perl", "-e", refuseWritableExecutableMemory, "--"};
    const QStringList account{"setpriv",
                              "--reuid=" + user,
                              "--regid=" + user,
                              "--clear-groups",
                              "--inh-caps=-all,+net_raw",
                              "--ambient-caps=-all,+net_raw",
                              "--bounding-set=-all,+net_raw",
                              "--no-new-privs",
                              "--"};
    daemon.start("ip", QStringList{"netns", "exec", lab->namespaceName("probe")} + umask + limits +
                           memory + account + QStringList{QOVA_PROBE_BINARY, "-d"});
    if (!daemon.waitForStarted())
        return false;
    // Awake once both kill switches have been read on the built-in host.
    return QTest::qWaitFor(
        [this] {
            return daemonLog().contains("Coming out of hibernation") &&
                   !cloud->mappings().isEmpty();
        },
        30000);
}

QJsonArray TestEndToEnd::commandsForEveryType()
{
    const QString serverPort = server + ' ';
    const QList<QPair<QString, QJsonObject>> list{
        {ResultName::Traceroute, command(TestType::Traceroute, server)},
        {ResultName::NetInfo, command(TestType::NetInfo, QString())},
        {ResultName::ICMPPing, command(TestType::ICMPPing, server)},
        {ResultName::UDPPing,
         command(TestType::UDPPing, serverPort + QString::number(UdpEchoServer::DefaultPort))},
        {ResultName::DNS, command(TestType::DNS, QString())},
        {ResultName::NatBindingTimeout, command(TestType::NatBindingTimeout, secondServer)},
        {ResultName::NatBindingStress, command(TestType::NatBindingStress, server)},
        {ResultName::SipAlg, command(TestType::SipAlg, server)},
        {ResultName::UDPStream, command(TestType::UDPStream, serverPort + "1")},
        {ResultName::Bandwidth, command(TestType::Bandwidth, server)},
        {ResultName::ReverseTraceroute, command(TestType::ReverseTraceroute, server)},
        {ResultName::TCP,
         command(TestType::TCP, serverPort + QString::number(tcpPeer->serverPort()))},
    };
    QJsonArray items;
    for (const auto &entry : list) {
        orders.insert(entry.first, entry.second);
        items.append(entry.second);
    }
    return items;
}

QString TestEndToEnd::daemonLog()
{
    return QString::fromLocal8Bit(daemonOutput);
}

void TestEndToEnd::cleanupTestCase()
{
    if (daemon.state() != QProcess::NotRunning) {
        daemon.terminate();
        if (!daemon.waitForFinished(10000)) {
            daemon.kill();
            daemon.waitForFinished();
        }
    }
    // The servers close their sockets before the namespaces go.
    reverseTraceroute.reset();
    hopProber.reset();
    lab.reset();
}

void TestEndToEnd::everyTypeIsPostedOnce()
{
    QStringList posted;
    for (const CloudSimulator::Result &result : cloud->results())
        posted << result.resultName;
    posted.sort();
    QStringList ordered = orders.keys();
    ordered.sort();
    QCOMPARE(posted, ordered);

    // Every command was taken and acknowledged once.
    QStringList acknowledged;
    for (const CloudSimulator::Acknowledgement &ack : cloud->acknowledgements()) {
        QCOMPARE(ack.executionState, QStringLiteral("ACKNOWLEDGED"));
        QCOMPARE(ack.systemCode, systemCode);
        acknowledged << ack.requestId;
    }
    acknowledged.sort();
    QStringList ids;
    for (const QJsonObject &order : qAsConst(orders))
        ids << order.value("id").toString();
    ids.sort();
    QCOMPARE(acknowledged, ids);
}

void TestEndToEnd::postedDocument_data()
{
    QTest::addColumn<QString>("resultName");
    // The type's keys and what makes their values plausible on this path:
    // the probe 198.18.1.2 behind the router 198.18.1.1, which masquerades
    // it as 198.18.2.1 towards the server 198.18.2.2, one hop further.
    QTest::addColumn<QJsonObject>("expected");

    const QString publicAddress = QStringLiteral("198.18.2.1");
    QTest::newRow("traceroute: the router, then the server")
        << ResultName::Traceroute
        << QJsonObject{{"destination", server},
                       {"protocol", "ICMP"},
                       {"nodes_count", 2},
                       {"nodes", "<path-to:" + server + ">"}};
    QTest::newRow("netinfo: the probe's address and its gateway")
        << ResultName::NetInfo
        << QJsonObject{{"local_ip", LabNetwork::probeAddress().toString()},
                       {"gateway_ip", LabNetwork::gatewayAddress().toString()},
                       {"local_mac", "<mac>"},
                       {"gateway_mac", "<mac>"}};
    QTest::newRow("ICMP ping: every echo answered")
        << ResultName::ICMPPing
        << QJsonObject{{"destination", server}, {"transmitted_count", 150}, {"received_count", 150},
                       {"loss_ratio", 0},       {"rtt_min", "<number>"},    {"rtt_avg", "<number>"},
                       {"rtt_max", "<number>"}, {"rtt_stddev", "<number>"}};
    QTest::newRow("UDP ping: every datagram echoed through the NAT")
        << ResultName::UDPPing
        << QJsonObject{{"destination", server},    {"port", UdpEchoServer::DefaultPort},
                       {"transmitted_count", 250}, {"received_count", 250},
                       {"loss_ratio", 0},          {"rtt_avg", "<number>"},
                       {"rtt_max", "<number>"}};
    QTest::newRow("DNS: the provider's names from the resolver of resolv.conf")
        << ResultName::DNS
        << QJsonObject{{"a_lookup_name", QOVA_DOMAIN},
                       {"a_lookup_status", "<any>"},
                       {"a_lookups", "<contains:" + server + ">"},
                       {"srv_lookup_name", "_sip._udp." QOVA_SIP_REGISTRATION_HOST},
                       {"srv_lookup_status", "<any>"},
                       {"srv_records", "<contains:" QOVA_SIP_REGISTRATION_HOST ">"}};
    QTest::newRow("NAT binding timeout: the server's two seconds")
        << ResultName::NatBindingTimeout
        << QJsonObject{{"destination", secondServer}, {"nat_binding_timeout", 2}};
    QTest::newRow("NAT binding stress: every binding confirmed")
        << ResultName::NatBindingStress
        << QJsonObject{{"destination", server},
                       {"nat_bindings_tested", 100},
                       {"nat_bindings_confirmed", 100}};
    QTest::newRow("SIP ALG: a router without one alters nothing")
        << ResultName::SipAlg
        << QJsonObject{{"destination", server},      {"invite_altered", false},
                       {"ok_altered", false},        {"original_invite", "<any>"},
                       {"received_invite", "<any>"}, {"original_200OK", "<any>"},
                       {"received_200OK", "<any>"}};
    QTest::newRow("UDP stream: one channel both ways without loss")
        << ResultName::UDPStream
        << QJsonObject{{"destination", server},
                       {"channel_count", 1},
                       {"downstream_packet_loss_ratio", 0},
                       {"upstream_packet_loss_ratio", 0},
                       {"downstream_jitter", "<number>"},
                       {"upstream_jitter", "<number>"}};
    QTest::newRow("bandwidth: traffic in every phase")
        << ResultName::Bandwidth
        << QJsonObject{{"destination", server},
                       {"phase_duration", "<positive>"},
                       {"up_upstream_bandwidth_avg", "<positive>"},
                       {"down_downstream_bandwidth_avg", "<positive>"},
                       {"simultaneous_upstream_bandwidth_avg", "<positive>"},
                       {"simultaneous_downstream_bandwidth_avg", "<positive>"}};
    QTest::newRow("reverse traceroute: the server reaches the NAT's public side")
        << ResultName::ReverseTraceroute
        << QJsonObject{{"destination", server},
                       {"target", publicAddress},
                       {"nodes_count", "<positive>"},
                       {"nodes", "<path-to:" + publicAddress + ">"}};
    QTest::newRow("TCP: the connection is accepted")
        << ResultName::TCP
        << QJsonObject{{"destination", server}, {"port", "<positive>"}, {"status", "SUCCESS"}};
}

void TestEndToEnd::postedDocument()
{
    QFETCH(QString, resultName);
    QFETCH(QJsonObject, expected);

    QJsonObject document;
    for (const CloudSimulator::Result &result : cloud->results()) {
        if (result.resultName == resultName)
            document = result.document;
    }
    QVERIFY2(!document.isEmpty(), "nothing posted");
    const QByteArray text = QJsonDocument(document).toJson();

    // The envelope every result carries.
    const QJsonObject order = orders.value(resultName);
    QCOMPARE(document.value("system_test_code").toString(), systemCode);
    QCOMPARE(document.value("test_code").toString(), order.value("testCode").toString());
    QCOMPARE(document.value("test_note").toString(), order.value("requestTestNote").toString());
    QCOMPARE(document.value("client_version").toString(), QStringLiteral("2.0.3"));
    const QDateTime timestamp =
        QDateTime::fromString(document.value("timestamp").toString(), Qt::ISODate);
    QVERIFY2(timestamp.isValid(), text.constData());
    QVERIFY(qAbs(timestamp.secsTo(QDateTime::currentDateTimeUtc())) < 600);

    for (auto rule = expected.constBegin(); rule != expected.constEnd(); ++rule) {
        QVERIFY2(matches(document.value(rule.key()), *rule),
                 qPrintable(rule.key() + " is not as expected in " + text));
    }
}

void TestEndToEnd::killallHibernatesTheDaemon()
{
    // Read on the built-in static host once a minute while awake.
    cloud->setKillSwitchStatus("killall", 200);
    QTRY_VERIFY2_WITH_TIMEOUT(daemonLog().contains("Going into hibernation for"),
                              qPrintable(daemonLog().right(3000)), 75000);
    clientApiRequestsAtHibernation = cloud->clientApiRequests().size();
    sinceHibernation.start();
    const QString log = daemonLog();
    QVERIFY2(log.contains("Killswitch engaged for https://" QOVA_STATIC_HOST
                          "/zlkkillswitch/killall because of error code 3200"),
             qPrintable(log.right(2000)));
    QVERIFY(log.contains("Control channel enabled: false"));
}

void TestEndToEnd::engineDropsWaitingTestsAndWakes()
{
    // An engine of this process on the probe host, with its own cloud. Its
    // network threads start after this and share the probe's namespace.
    QVERIFY(lab->enter("probe"));
    const QString base = QStringLiteral("https://%1:%2").arg(server).arg(engineCloudPort);
    qputenv("ZEZAVIVE_API_URL", (base + "/zezavive/v2/").toUtf8());
    qputenv("ZEZAVIVE_RESULT_INGESTER_URL", (base + "/zezavive/").toUtf8());
    qputenv("ZEZAVIVE_SYSCODE_HASHMAP_URL", (base + "/zezavive/").toUtf8());
    QSettings settings(directory.filePath("engine.ini"), QSettings::IniFormat);
    settings.setValue("system_test_code", QUuid::createUuid().toString(QUuid::WithoutBraces));
    settings.setValue("client_api_password", CloudSimulator::testPassword());
    settings.setValue("extra_ca_file", certificates->caFile());
    Zelk engine(&settings);
    engine.setKillSwitchBase(engineCloud->killSwitchBase());
    engine.setApplicationDirectory(directory.path());
    QSignalSpy hibernation(&engine, &Zelk::hibernationStatusChanged);
    QSignalSpy status(&engine, &Zelk::sequenceStatusChanged);
    QVERIFY(engine.init());
    QTRY_COMPARE_WITH_TIMEOUT(hibernation.count(), 1, 15000);
    QCOMPARE(hibernation.first(), QVariantList({0, 0}));

    // A bandwidth run through the NAT, and a UDP ping waiting behind it.
    const QString ping = server + ' ' + QString::number(UdpEchoServer::DefaultPort);
    engine.enqueueNewTestRequest(TestType::Bandwidth, server, QString(), {}, 2);
    QTRY_COMPARE(engine.runningTestsCost(), 1);
    engine.enqueueNewTestRequest(TestType::UDPPing, ping, QString(), {}, 2);
    QTRY_VERIFY(engine.isTestEnqueuedOrRunning(TestType::UDPPing, ping));

    engineCloud->setKillSwitchStatus("killall", 200);
    hibernation.clear();
    engine.checkKillSwitch();
    QTRY_COMPARE(hibernation.count(), 1);
    QCOMPARE(hibernation.first().at(0).toInt(), 3200);
    QVERIFY(engine.isHibernating());
    QVERIFY(!engine.isTestEnqueuedOrRunning(TestType::UDPPing, ping));
    QVERIFY(!engine.controlChannelCheckTimer()->isActive());

    // The bandwidth run goes on to its end; the dropped ping never starts
    // after it, and the client API hears nothing (no acknowledgement, no
    // poll) while the switch is on.
    const int clientApiRequests = engineCloud->clientApiRequests().size();
    QTRY_VERIFY_WITH_TIMEOUT(engine.runningTestsCost() == 0, 30000);
    QTRY_COMPARE(engineCloud->results().size(), 1);
    QCOMPARE(engineCloud->results().constFirst().resultName, ResultName::Bandwidth);
    QCOMPARE(engineCloud->clientApiRequests().size(), clientApiRequests);
    QVERIFY(!engine.isTestEnqueuedOrRunning(TestType::UDPPing, ping));

    // Gone: the probe wakes and asks the client API again.
    engineCloud->removeKillSwitch("killall");
    hibernation.clear();
    engine.checkKillSwitch();
    QTRY_COMPARE(hibernation.count(), 1);
    QCOMPARE(hibernation.first(), QVariantList({0, 0}));
    QVERIFY(!engine.isHibernating());
    QVERIFY(engine.controlChannelCheckTimer()->isActive());
    QTRY_VERIFY([&] {
        const QList<HttpRequest> requests = engineCloud->clientApiRequests();
        for (int n = clientApiRequests; n < requests.size(); ++n) {
            if (requests.at(n).path == "health")
                return true;
        }
        return false;
    }());
}

void TestEndToEnd::hibernatingDaemonLeavesTheClientApiAlone()
{
    // Awake, the daemon polls the control channel every half minute; for
    // longer than that after it hibernated, nothing of it reaches the client
    // API, not even for a command waiting there.
    QVERIFY(clientApiRequestsAtHibernation >= 0);
    cloud->setCommandRequests({command(TestType::TCP, server + " 1")});
    const int quietMs = 35000;
    const bool heard = QTest::qWaitFor(
        [this] { return cloud->clientApiRequests().size() > clientApiRequestsAtHibernation; },
        int(qMax<qint64>(0, quietMs - sinceHibernation.elapsed())));
    QVERIFY2(!heard, cloud->clientApiRequests().constLast().path.constData());
    QVERIFY(cloud->acknowledgements().size() == orders.size());
    QVERIFY(daemon.state() == QProcess::Running);
}

QTEST_MAIN(TestEndToEnd)
#include "tst_endtoend.moc"
