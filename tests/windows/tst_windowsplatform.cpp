#include "app/messagehandler.h"
#include "app/settingsfile.h"
#include "nettests/icmp/echoworker.h"
#include "nettests/icmpping/winapiservice.h"
#include "nettests/netinfo/netinfo.h"
#include "platform/bestroute.h"
#include "platform/checkedprogram.h"
#include "platform/icmpecho.h"
#include "platform/neighbour.h"
#include "platform/processhandle.h"
#include "platform/processtable.h"
#include "platform/programenvironment.h"
#include "platform/resolverconfiguration.h"
#include "platform/streamsocket.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <QSettings>
#include <QSignalSpy>
#include <QStandardPaths>
#include <QTcpServer>
#include <QTemporaryDir>
#include <QtTest>

#include <aclapi.h>
#include <sddl.h>
#include <windows.h>

#include <chrono>
#include <memory>
#include <thread>
#include <vector>

// The Windows platform layer on this machine's loopback, through the real
// system calls (under Wine on the build machine): ICMP echo, the best route,
// the neighbour lookup, the adapters' DNS servers, ending updater processes
// and the plain sockets of the bandwidth test.
class TestWindowsPlatform : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void echoToLoopback();
    void echoRefusesWhatIsNotIPv4();
    void pingTestsToLoopbackGetEveryReply();
    void bestRouteAnswersForIPv4Only();
    void neighbourOfLoopbackIsAnError();
    void networkInformationWithoutTheGatewaysHardwareAddress();
    void dnsServersAreTheAdaptersOwn();
    void updaterProcessesAreEndedWithCodeNine();
    void updaterEnvironmentIsTheSystemsOwn();
    void updaterIsHeldAndCheckedByItsAccessList();
    void streamSocketConnectsAndSends();
    void streamSocketReportsRefusal();
    void settingsAreAPrivateRegistryKey();
    void logGoesWhereTheUserMayWrite();
};

void TestWindowsPlatform::initTestCase()
{
    qRegisterMetaType<uint16_t>("uint16_t");
    QCOMPARE(Platform::startSockets(), 0);
}

void TestWindowsPlatform::echoToLoopback()
{
    const Platform::IcmpHandle handle = Platform::IcmpEcho::open();
    QVERIFY(handle);
    const QHostAddress loopback(QStringLiteral("127.0.0.1"));
    Platform::IcmpEcho::Reply reply;
    int error = -100;
    QVERIFY(handle->echo(loopback, 64, 5000, &reply, &error));
    QCOMPARE(error, int(Platform::IcmpEcho::NoError));
    QCOMPARE(reply.address, loopback);
    QCOMPARE(reply.kind, Platform::IcmpEcho::ReplyKind::EchoReply);
    QVERIFY(reply.rtt >= 0);
}

void TestWindowsPlatform::echoRefusesWhatIsNotIPv4()
{
    const Platform::IcmpHandle handle = Platform::IcmpEcho::open();
    QVERIFY(handle);
    Platform::IcmpEcho::Reply reply;
    int error = 0;
    QVERIFY(!handle->echo(QHostAddress(QStringLiteral("::1")), 64, 1000, &reply, &error));
    QCOMPARE(error, int(Platform::IcmpEcho::InvalidDestination));
}

void TestWindowsPlatform::pingTestsToLoopbackGetEveryReply()
{
    // Two ICMP ping tests at once through one service, as the engine runs
    // them: the echo workers share one handle, and each test counts the
    // replies to its own requests only.
    ICMPPing::WinAPIService service(Platform::IcmpEcho::open(), {20, 5, 2000, 128});
    QSignalSpy finished(&service, &ICMPPing::IService::pingFinished);
    const QList<QUuid> codes{QUuid::createUuid(), QUuid::createUuid()};
    const QHostAddress loopback(QStringLiteral("127.0.0.1"));
    for (int i = 0; i < codes.size(); ++i)
        QVERIFY(service.ping(codes.at(i), loopback, uint16_t(11 + i)));
    QTRY_COMPARE_WITH_TIMEOUT(finished.count(), 2, 30000);
    QCOMPARE(service.pendingCount(), 0);
    for (const QList<QVariant> &signal : qAsConst(finished)) {
        const int index = codes.indexOf(signal.at(0).toUuid());
        QVERIFY(index >= 0);
        QCOMPARE(signal.at(1).value<uint16_t>(), uint16_t(11 + index));
        const QJsonObject data = signal.at(2).toJsonObject();
        QCOMPARE(data.value("destination").toString(), loopback.toString());
        QCOMPARE(data.value("transmitted_count").toInt(), 20);
        QCOMPARE(data.value("received_count").toInt(), 20);
        QCOMPARE(data.value("loss_ratio").toDouble(), 0.0);
        QVERIFY(data.value("rtt_min").toInt() <= data.value("rtt_max").toInt());
    }
    QTRY_COMPARE(ICMP::EchoWorker::activeCount(), 0);
}

void TestWindowsPlatform::bestRouteAnswersForIPv4Only()
{
    // Windows routes its loopback directly; Wine answers with the host's
    // default route. Either is a route with a next hop on an interface.
    const Platform::BestRoute route =
        Platform::getBestRoute(QHostAddress(QStringLiteral("127.0.0.1")));
    QCOMPARE(route.error, 0);
    QVERIFY(route.forwardType == Platform::ForwardType::Direct ||
            route.forwardType == Platform::ForwardType::Indirect);
    QVERIFY(!route.nextHop.isNull());
    QVERIFY(Platform::getBestRoute(QHostAddress(QStringLiteral("::1"))).error != 0);
}

void TestWindowsPlatform::neighbourOfLoopbackIsAnError()
{
    // The loopback has no hardware address, and Wine answers SendARP with
    // "not supported" (50): either way an error and no bytes, which the
    // network information test reports as its SendARP failure.
    const Platform::NeighbourLookup lookup =
        Platform::knownHardwareAddress(QHostAddress(QStringLiteral("127.0.0.1")));
    QVERIFY(lookup.error != 0);
    QVERIFY(lookup.hardwareAddress.isEmpty());
    QVERIFY(Platform::knownHardwareAddress(QHostAddress(QStringLiteral("::1"))).error != 0);
}

void TestWindowsPlatform::networkInformationWithoutTheGatewaysHardwareAddress()
{
    // Towards the loopback: on Windows a direct route, so no gateway at all;
    // under Wine the host's default route, whose gateway SendARP cannot
    // resolve (50, not supported), so the gateway without its address.
    const Platform::BestRoute route =
        Platform::getBestRoute(QHostAddress(QStringLiteral("127.0.0.1")));
    const bool indirect = route.forwardType == Platform::ForwardType::Indirect;
    if (indirect)
        QTest::ignoreMessage(QtCriticalMsg, QRegularExpression(QStringLiteral(
                                                "^Error: SendARP failed with error = [1-9]")));
    else
        QTest::ignoreMessage(QtWarningMsg, "Error: GetBestRoute to a local or invalid address. "
                                           "Gateway information is invalid.");
    NetInfo test(QUuid::createUuid(), QStringLiteral("127.0.0.1"));
    QSignalSpy finished(&test, &NetInfo::networkInformationTestFinished);
    test.run();
    QVERIFY(finished.wait(30000));
    const QJsonObject data = finished.constFirst().at(1).toJsonObject();
    QCOMPARE(data.value("gateway_mac").toString(), QStringLiteral("error"));
    QCOMPARE(data.value("gateway_ip").toString(),
             indirect ? route.nextHop.toString() : QStringLiteral("error"));
}

void TestWindowsPlatform::dnsServersAreTheAdaptersOwn()
{
    const QList<QHostAddress> servers = Platform::ResolverConfiguration::system().dnsServers();
    for (const QHostAddress &server : servers) {
        QVERIFY(!server.isNull());
        QCOMPARE(servers.count(server), 1);
    }
    // Wine gives every adapter the host's resolver configuration, reachable
    // as drive Z: — the same servers must come back through the adapters.
    QFile hostResolver(QStringLiteral("Z:/etc/resolv.conf"));
    if (!hostResolver.open(QIODevice::ReadOnly))
        QSKIP("Not under Wine: no host resolver configuration to compare with");
    const QList<QHostAddress> configured =
        Platform::ResolverConfiguration::parseNameservers(hostResolver.readAll());
    for (const QHostAddress &server : configured)
        QVERIFY2(servers.contains(server), qPrintable(server.toString()));
}

void TestWindowsPlatform::updaterProcessesAreEndedWithCodeNine()
{
    // Copies of this very program: the launch copy in the updater's folder,
    // to be ended; one of the same name elsewhere and one under the installed
    // updater's name, both to be left alone.
    QTemporaryDir folder;
    QTemporaryDir elsewhere;
    QVERIFY(folder.isValid() && elsewhere.isValid());
    const QString self = QCoreApplication::applicationFilePath();
    const QString updater = folder.filePath(QStringLiteral("launch-autoupdate-windows.exe"));
    const QStringList bystanders{
        elsewhere.filePath(QStringLiteral("launch-autoupdate-windows.exe")),
        folder.filePath(QStringLiteral("autoupdate-windows.exe"))};
    QVERIFY(QFile::copy(self, updater));
    QProcess updaterProcess;
    updaterProcess.start(updater, {QStringLiteral("--wait")});
    QVERIFY(updaterProcess.waitForStarted(30000));
    std::vector<std::unique_ptr<QProcess>> bystanderProcesses;
    for (const QString &bystander : bystanders) {
        QVERIFY(QFile::copy(self, bystander));
        bystanderProcesses.push_back(std::make_unique<QProcess>());
        bystanderProcesses.back()->start(bystander, {QStringLiteral("--wait")});
        QVERIFY(bystanderProcesses.back()->waitForStarted(30000));
    }

    // As the updater code names them: the launch copy by its full path, the
    // legacy updater by its file name.
    const QStringList names{QDir(QDir(folder.path()).canonicalPath())
                                .filePath(QStringLiteral("launch-autoupdate-windows.exe")),
                            QStringLiteral("vesk-autoupdate-windows.exe")};
    int ended = 0;
    // The snapshot may not list a process the very moment it starts.
    for (int attempt = 0; attempt < 50 && ended == 0; ++attempt) {
        ended = Platform::terminateProcessesNamed(names);
        if (ended == 0)
            QTest::qWait(100);
    }
    QCOMPARE(ended, 1);
    QVERIFY(updaterProcess.waitForFinished(30000));
    QCOMPARE(updaterProcess.exitCode(), 9);
    for (const auto &process : bystanderProcesses) {
        QCOMPARE(process->state(), QProcess::Running);
        process->kill();
        QVERIFY(process->waitForFinished(30000));
    }
}

void TestWindowsPlatform::updaterEnvironmentIsTheSystemsOwn()
{
    // What a started program needs from Windows stays; the probe's own
    // settings and a user's search path do not.
    qputenv("ZEZAVIVE_API_URL", "https://127.0.0.1:1/");
    const QByteArray searchPath = qgetenv("PATH");
    qputenv("PATH", "C:\\users\\public\\planted;" + searchPath);
    const QProcessEnvironment environment = Platform::plainProgramEnvironment();
    qunsetenv("ZEZAVIVE_API_URL");
    qputenv("PATH", searchPath);
    const QString root = environment.value(QStringLiteral("SystemRoot"));
    QVERIFY(!root.isEmpty());
    QVERIFY(environment.contains(QStringLiteral("TEMP")));
    QVERIFY(!environment.contains(QStringLiteral("ZEZAVIVE_API_URL")));
    const QString path = environment.value(QStringLiteral("PATH"));
    QVERIFY2(path.startsWith(root + QStringLiteral("\\system32;")), qPrintable(path));
    QVERIFY2(!path.contains(QStringLiteral("planted")), qPrintable(path));
}

namespace {

// Lets everyone write to path, on top of what its access list already allows.
bool letEveryoneWrite(const QString &path)
{
    PSID everyone = nullptr;
    if (!ConvertStringSidToSidW(L"S-1-1-0", &everyone))
        return false;
    std::wstring name = QDir::toNativeSeparators(path).toStdWString();
    PACL current = nullptr;
    PSECURITY_DESCRIPTOR descriptor = nullptr;
    bool done = false;
    if (GetNamedSecurityInfoW(name.c_str(), SE_FILE_OBJECT, DACL_SECURITY_INFORMATION, nullptr,
                              nullptr, &current, nullptr, &descriptor) == ERROR_SUCCESS) {
        EXPLICIT_ACCESS_W grant{};
        grant.grfAccessPermissions = FILE_GENERIC_WRITE | FILE_GENERIC_READ;
        grant.grfAccessMode = GRANT_ACCESS;
        grant.grfInheritance = NO_INHERITANCE;
        grant.Trustee.TrusteeForm = TRUSTEE_IS_SID;
        grant.Trustee.TrusteeType = TRUSTEE_IS_WELL_KNOWN_GROUP;
        grant.Trustee.ptstrName = static_cast<LPWSTR>(everyone);
        PACL widened = nullptr;
        if (SetEntriesInAclW(1, &grant, current, &widened) == ERROR_SUCCESS) {
            done = SetNamedSecurityInfoW(name.data(), SE_FILE_OBJECT, DACL_SECURITY_INFORMATION,
                                         nullptr, nullptr, widened, nullptr) == ERROR_SUCCESS;
            LocalFree(widened);
        }
        LocalFree(descriptor);
    }
    LocalFree(everyone);
    return done;
}

} // namespace

void TestWindowsPlatform::updaterIsHeldAndCheckedByItsAccessList()
{
    QTemporaryDir folder;
    QVERIFY(folder.isValid());
    QVERIFY(QDir(folder.path()).mkdir(QStringLiteral("autoupdater")));
    const QString relative = QStringLiteral("autoupdater/launch-autoupdate-windows.exe");
    const QString copy = folder.filePath(relative);
    QVERIFY(QFile::copy(QCoreApplication::applicationFilePath(), copy));
    {
        Platform::CheckedProgram program(folder.path(), relative);
        QCOMPARE(program.refusal(), QString());
        // Held from the check to the start: it can be neither replaced nor
        // removed in between.
        QVERIFY(!QFile::remove(copy));
        QVERIFY(!QFile::rename(copy, copy + QStringLiteral(".old")));
        qint64 pid = 0;
        QVERIFY(program.startDetached({QStringLiteral("--wait")},
                                      QProcessEnvironment::systemEnvironment(), &pid));
        QVERIFY(pid > 0);
        const Platform::ProcessHandle started(pid);
        QVERIFY(started.isValid());
        QVERIFY(started.terminate());
        QTRY_VERIFY(!started.isRunning());
    }
    // A folder ordinary users may write to, as under C:\ outside Program
    // Files, is refused by its access list.
    QVERIFY(letEveryoneWrite(folder.filePath(QStringLiteral("autoupdater"))));
    {
        const Platform::CheckedProgram widened(folder.path(), relative);
        QVERIFY2(widened.refusal().contains(QStringLiteral("may be changed by another user")),
                 qPrintable(widened.refusal()));
    }
    // Let go, the copy goes with the folder.
    QVERIFY2(QFile::remove(copy), "the checked copy is still held");

    // A script under the updater's name is no Windows program: Windows would
    // not start it, and Wine's start of it as a Unix program hands back a
    // thread handle that was never filled in, which must not be closed.
    QVERIFY(QDir(folder.path()).rmdir(QStringLiteral("autoupdater")));
    QVERIFY(QDir(folder.path()).mkdir(QStringLiteral("autoupdater")));
    QFile script(copy);
    QVERIFY(script.open(QIODevice::WriteOnly));
    script.write("#!/bin/sh\nexit 0\n");
    script.close();
    Platform::CheckedProgram notWindows(folder.path(), relative);
    QCOMPARE(notWindows.refusal(), QStringLiteral("it is not a Windows program"));
    QVERIFY(!notWindows.startDetached({}, QProcessEnvironment::systemEnvironment()));
}

void TestWindowsPlatform::streamSocketConnectsAndSends()
{
    QTcpServer server;
    QVERIFY(server.listen(QHostAddress::LocalHost));
    Platform::SocketAddress address;
    QString message;
    QCOMPARE(Platform::numericSocketAddress(QHostAddress::LocalHost, server.serverPort(), &address,
                                            &message),
             0);
    const Platform::SocketDescriptor socket = Platform::openStreamSocket(address.family);
    QVERIFY(socket != Platform::InvalidSocket);
    QVERIFY(Platform::setNonBlocking(socket));
    QVERIFY(Platform::setSendBufferSize(socket, 250000));
    QVERIFY(Platform::startConnecting(socket, address));
    QVERIFY(server.waitForNewConnection(30000));
    QTcpSocket *peer = server.nextPendingConnection();
    QCOMPARE(Platform::pendingSocketError(socket), 0);
    QCOMPARE(Platform::sendOnSocket(socket, "ping", 4), qint64(4));
    for (int attempt = 0; attempt < 100 && peer->bytesAvailable() < 4; ++attempt)
        peer->waitForReadyRead(300);
    QCOMPARE(peer->readAll(), QByteArray("ping"));

    // Nothing to read yet is no error but a retry.
    char buffer[8];
    QCOMPARE(Platform::receiveFromSocket(socket, buffer, sizeof buffer), qint64(-1));
    QVERIFY(Platform::isTransientSocketError(Platform::lastSocketError()));
    Platform::closeSocket(socket);
}

void TestWindowsPlatform::streamSocketReportsRefusal()
{
    // A port nobody listens on: the server is closed before the connect.
    quint16 port = 0;
    {
        QTcpServer server;
        QVERIFY(server.listen(QHostAddress::LocalHost));
        port = server.serverPort();
    }
    Platform::SocketAddress address;
    QString message;
    QCOMPARE(Platform::numericSocketAddress(QHostAddress::LocalHost, port, &address, &message), 0);
    const Platform::SocketDescriptor socket = Platform::openStreamSocket(address.family);
    QVERIFY(socket != Platform::InvalidSocket);
    QVERIFY(Platform::setNonBlocking(socket));
    QVERIFY(Platform::startConnecting(socket, address));
    int error = 0;
    for (int attempt = 0; attempt < 100 && error == 0; ++attempt) {
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        error = Platform::pendingSocketError(socket);
    }
    QVERIFY(error != 0);
    QVERIFY(!Platform::socketErrorText(error).isEmpty());
    Platform::closeSocket(socket);

    QVERIFY(Platform::numericSocketAddress(QHostAddress(), 5970, &address, &message) != 0);
}

void TestWindowsPlatform::settingsAreAPrivateRegistryKey()
{
    QCoreApplication::setOrganizationName(QStringLiteral("BrenvikInc"));
    QCoreApplication::setApplicationName(QStringLiteral("Qova Network Test"));
    // The key's name once became folders at the current drive's root.
    const QString stray = QStringLiteral("C:/HKEY_CURRENT_USER");
    QDir(stray).removeRecursively();
    QTemporaryDir work;
    QVERIFY(work.isValid());
    const QString before = QDir::currentPath();
    QVERIFY(QDir::setCurrent(work.path()));
    QObject parent;
    QSettings *settings = createSettings(&parent);
    settings->setValue(QStringLiteral("client_api_password"), QStringLiteral("secret"));
    settings->sync();
    QDir::setCurrent(before);
    QCOMPARE(settings->status(), QSettings::NoError);
    QVERIFY2(!QFileInfo::exists(stray), "the registry key's name was made into folders");
    QVERIFY(QDir(work.path()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot).isEmpty());
    const QSettings registry(
        QStringLiteral("HKEY_CURRENT_USER\\Software\\BrenvikInc\\Qova Network Test"),
        QSettings::NativeFormat);
    QCOMPARE(registry.value(QStringLiteral("client_api_password")).toString(),
             QStringLiteral("secret"));

    // Readable by this user, Administrators and SYSTEM only, not by what the
    // parent key passes on.
    HKEY key = nullptr;
    QCOMPARE(RegOpenKeyExW(HKEY_CURRENT_USER, L"Software\\BrenvikInc\\Qova Network Test", 0,
                           READ_CONTROL, &key),
             LONG(ERROR_SUCCESS));
    PACL dacl = nullptr;
    PSECURITY_DESCRIPTOR descriptor = nullptr;
    QCOMPARE(GetSecurityInfo(key, SE_REGISTRY_KEY, DACL_SECURITY_INFORMATION, nullptr, nullptr,
                             &dacl, nullptr, &descriptor),
             DWORD(ERROR_SUCCESS));
    RegCloseKey(key);
    wchar_t *text = nullptr;
    QVERIFY(ConvertSecurityDescriptorToStringSecurityDescriptorW(
        descriptor, SDDL_REVISION_1, DACL_SECURITY_INFORMATION, &text, nullptr));
    const QString sddl = QString::fromWCharArray(text);
    LocalFree(text);
    LocalFree(descriptor);
    QVERIFY2(sddl.startsWith(QStringLiteral("D:P")), qPrintable(sddl));
    QCOMPARE(sddl.count(QStringLiteral("(A;")), 3);
    QVERIFY2(sddl.contains(QStringLiteral(";;;BA)")) && sddl.contains(QStringLiteral(";;;SY)")),
             qPrintable(sddl));
    settings->remove(QString());
}

void TestWindowsPlatform::logGoesWhereTheUserMayWrite()
{
    QTemporaryDir program;
    QVERIFY(program.isValid());
    QCOMPARE(defaultLogFilePath(program.path()),
             QDir(program.path()).filePath(QStringLiteral("zelk.log")));
    // A program folder that takes no file from this user (here one that is
    // not there: under Wine every folder is the Unix root's to write).
    const QString chosen = defaultLogFilePath(program.filePath(QStringLiteral("closed")));
    const QString local = QStandardPaths::writableLocation(QStandardPaths::AppLocalDataLocation);
    QVERIFY(!local.isEmpty());
    QCOMPARE(QFileInfo(chosen).absolutePath(), QDir(local).absolutePath());
    QCOMPARE(QFileInfo(chosen).fileName(), QStringLiteral("zelk.log"));
    QVERIFY(QFileInfo(local).isDir());
}

int main(int argc, char *argv[])
{
    // The stand-in updater: wait, bounded, until ended from outside.
    if (argc == 2 && qstrcmp(argv[1], "--wait") == 0) {
        std::this_thread::sleep_for(std::chrono::seconds(60));
        return 0;
    }
    QCoreApplication app(argc, argv);
    TestWindowsPlatform test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_windowsplatform.moc"
