#include "cloud/softwareupdate.h"
#include "platform/checkedprogram.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QTcpServer>
#include <QTemporaryDir>
#include <QUdpSocket>
#include <QtTest>

#include <linux/capability.h>
#include <memory>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>
#include <vector>

// The updater is a stand-in script that records its arguments, the file
// descriptors, ambient capabilities and environment it inherited.
class TestSoftwareUpdate : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void descriptionUrl_data();
    void descriptionUrl();
    void leftOverUpdaterIsEndedAndCopyRefreshed();
    void launchPassesArgumentsWholeAndNoSockets();
    void onlyAGuardedCopyIsLaunched_data();
    void onlyAGuardedCopyIsLaunched();
    void checkDelayStaysInRange();
    void launchRunsTheFileThatWasChecked_data();
    void launchRunsTheFileThatWasChecked();

private:
    void writeStandIn(const QString &path);
    QScopedPointer<QTemporaryDir> appDir;
    QString updaterDir;
};

namespace {

QByteArray readFile(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// Puts CAP_NET_RAW into this thread's ambient set, as the service manager
// does for the daemon; false where this process may not.
bool raiseAmbientNetRaw()
{
    __user_cap_header_struct header{_LINUX_CAPABILITY_VERSION_3, 0};
    __user_cap_data_struct data[2]{};
    if (::syscall(SYS_capget, &header, data) != 0)
        return false;
    data[0].inheritable |= 1u << CAP_NET_RAW;
    if (::syscall(SYS_capset, &header, data) != 0)
        return false;
    return ::prctl(PR_CAP_AMBIENT, PR_CAP_AMBIENT_RAISE, CAP_NET_RAW, 0, 0) == 0;
}

} // namespace

void TestSoftwareUpdate::init()
{
    appDir.reset(new QTemporaryDir);
    QVERIFY(appDir->isValid());
    updaterDir = SoftwareUpdate::updaterDirectory(appDir->path());
    QVERIFY(QDir().mkpath(updaterDir));
}

void TestSoftwareUpdate::writeStandIn(const QString &path)
{
    QFile script(path);
    QVERIFY(script.open(QIODevice::WriteOnly));
    script.write("#!/bin/sh\n"
                 // Started from its open file, a script's $0 is /dev/fd/N:
                 // it finds its folder as its working directory.
                 "out=\"$PWD/record\"\n"
                 "for a in \"$@\"; do printf '%s\\n' \"$a\"; done > \"$out.args\"\n"
                 "for fd in /proc/$$/fd/*; do readlink \"$fd\"; done > \"$out.fds\"\n"
                 "grep '^CapAmb:' /proc/$$/status > \"$out.caps\"\n"
                 "env > \"$out.env\"\n"
                 "mv \"$out.args\" \"$out.args.done\"\n");
    script.close();
    QVERIFY(script.setPermissions(script.permissions() | QFileDevice::ExeOwner));
}

void TestSoftwareUpdate::descriptionUrl_data()
{
    QTest::addColumn<QString>("base");
    QTest::addColumn<QString>("systemCode");
    QTest::addColumn<QString>("expected");
    const QString base = "https://api.example/zezavive/v2/";
    const QString code = "0b6c3c43-43a8-4c63-9a4b-8f1c0e6d2a11";
    QTest::newRow("with a system code")
        << base << code << base + "auto-update.xml?currentVersion=2.0.3&systemCode=" + code;
    QTest::newRow("without a system code")
        << base << QString() << base + "auto-update.xml?currentVersion=2.0.3";
    QTest::newRow("a code with separators stays one value")
        << base << "x&url=https://evil.example/#a b"
        << base + "auto-update.xml?currentVersion=2.0.3&systemCode="
                  "x%26url%3Dhttps%3A%2F%2Fevil.example%2F%23a%20b";
    QTest::newRow("a plain HTTP base gives no URL")
        << "http://api.example/zezavive/v2/" << code << QString();
}

void TestSoftwareUpdate::descriptionUrl()
{
    QFETCH(QString, base);
    QFETCH(QString, systemCode);
    QFETCH(QString, expected);
    const QString url = SoftwareUpdate::updateDescriptionUrl(base, systemCode);
    QCOMPARE(url, expected);
    QCOMPARE(SoftwareUpdate::updaterArguments(url),
             QStringList({"--mode", "unattended", "--unattendedmodebehavior", "download", "--url",
                          expected}));
}

void TestSoftwareUpdate::leftOverUpdaterIsEndedAndCopyRefreshed()
{
    // The launch copy is known by its place in this installation; the legacy
    // updater by its name wherever it runs from.
    QTemporaryDir elsewhere;
    QVERIFY(elsewhere.isValid());
    const QString launchCopy = QDir(updaterDir).filePath(SoftwareUpdate::launchUpdaterName);
    const struct
    {
        QString path;
        bool ended;
    } processes[] = {
        {launchCopy, true},
        {launchCopy + ".old", false},
        {QDir(elsewhere.path()).filePath(SoftwareUpdate::launchUpdaterName), false},
        {QDir(elsewhere.path()).filePath(SoftwareUpdate::legacyUpdaterName), true},
    };
    writeStandIn(QDir(updaterDir).filePath(SoftwareUpdate::installedUpdaterName));

    std::vector<std::unique_ptr<QProcess>> running;
    auto stop = qScopeGuard([&] {
        for (auto &process : running) {
            process->kill();
            process->waitForFinished();
        }
    });
    for (const auto &process : processes) {
        QVERIFY(QFile::copy("/bin/sleep", process.path));
        running.push_back(std::make_unique<QProcess>());
        running.back()->start(process.path, {"60"});
        QVERIFY(running.back()->waitForStarted());
        // The kernel names the process after its executable only once exec is done.
        QTRY_COMPARE(
            QFile::symLinkTarget(QStringLiteral("/proc/%1/exe").arg(running.back()->processId())),
            QFileInfo(process.path).canonicalFilePath());
    }

    SoftwareUpdate::prepareUpdater(appDir->path());

    for (size_t i = 0; i < running.size(); ++i) {
        if (processes[i].ended) {
            QVERIFY2(running[i]->waitForFinished(5000), qPrintable(processes[i].path));
            QCOMPARE(running[i]->exitStatus(), QProcess::CrashExit);
        }
    }
    for (size_t i = 0; i < running.size(); ++i) {
        if (!processes[i].ended)
            QVERIFY2(running[i]->state() == QProcess::Running, qPrintable(processes[i].path));
    }
    QFile copy(launchCopy);
    QVERIFY(copy.open(QIODevice::ReadOnly));
    QVERIFY(copy.readAll().startsWith("#!/bin/sh"));
}

void TestSoftwareUpdate::launchPassesArgumentsWholeAndNoSockets()
{
    writeStandIn(QDir(updaterDir).filePath(SoftwareUpdate::installedUpdaterName));
    SoftwareUpdate::prepareUpdater(appDir->path());
    QTcpServer listening;
    QVERIFY(listening.listen(QHostAddress::LocalHost));
    QUdpSocket bound;
    QVERIFY(bound.bind(QHostAddress(QHostAddress::LocalHost), 0));
    // What the service manager hands the daemon: CAP_NET_RAW as an ambient
    // capability, and the probe's own configuration in the environment.
    const bool ambient = raiseAmbientNetRaw();
    qputenv("ZEZAVIVE_API_URL", "https://api.example/zezavive/v2/");

    const QString url = "https://api.example/a b;$(touch x)/auto-update.xml?currentVersion=2.0.3";
    const QStringList arguments = SoftwareUpdate::updaterArguments(url);
    qint64 pid = 0;
    QVERIFY(SoftwareUpdate::launchUpdater(appDir->path(), arguments, &pid));
    QVERIFY(pid > 0);

    const QString record = QDir(updaterDir).filePath("record");
    QTRY_VERIFY_WITH_TIMEOUT(QFile::exists(record + ".args.done"), 10000);
    QCOMPARE(QString::fromUtf8(readFile(record + ".args.done")).split('\n', Qt::SkipEmptyParts),
             arguments);
    QVERIFY(!QFile::exists(QDir(updaterDir).filePath("x")));
    const QByteArray inherited = readFile(record + ".fds");
    QVERIFY2(!inherited.contains("socket:"), inherited.constData());
    const QByteArray environment = readFile(record + ".env");
    QVERIFY2(!environment.contains("ZEZAVIVE_API_URL"), environment.constData());
    QVERIFY2(environment.contains("PATH="), environment.constData());
    if (!ambient)
        QSKIP("this process may not raise an ambient capability to hand on");
    QCOMPARE(readFile(record + ".caps").simplified(), QByteArray("CapAmb: 0000000000000000"));
}

void TestSoftwareUpdate::onlyAGuardedCopyIsLaunched_data()
{
    QTest::addColumn<QString>("change");
    QTest::addColumn<bool>("launched");
    QTest::newRow("copy only its owner may change") << QString() << true;
    QTest::newRow("copy writable by its group") << "group-writable" << false;
    QTest::newRow("copy writable by anyone") << "world-writable" << false;
    QTest::newRow("updater folder writable by anyone") << "folder-world-writable" << false;
    QTest::newRow("copy owned by another user") << "other-owner" << false;
    QTest::newRow("copy is a link to a file outside") << "link-outside" << false;
    QTest::newRow("no copy") << "missing" << false;
    // Links that stay inside the program's folder lead to guarded files, but
    // a link can be turned elsewhere between the check and the start.
    QTest::newRow("copy is a link to a file inside") << "link-inside" << false;
    QTest::newRow("updater folder is a link to a folder inside") << "folder-link-inside" << false;
}

void TestSoftwareUpdate::onlyAGuardedCopyIsLaunched()
{
    QFETCH(QString, change);
    QFETCH(bool, launched);
    writeStandIn(QDir(updaterDir).filePath(SoftwareUpdate::installedUpdaterName));
    SoftwareUpdate::prepareUpdater(appDir->path());
    const QString copy = SoftwareUpdate::launchCopyPath(appDir->path());
    const QByteArray copyName = QFile::encodeName(copy);
    QTemporaryDir outside;

    if (change == "group-writable") {
        QVERIFY(::chmod(copyName.constData(), 0770) == 0);
    } else if (change == "world-writable") {
        QVERIFY(::chmod(copyName.constData(), 0707) == 0);
    } else if (change == "folder-world-writable") {
        QVERIFY(::chmod(QFile::encodeName(updaterDir).constData(), 0777) == 0);
    } else if (change == "other-owner") {
        // 65534: nobody.
        if (::chown(copyName.constData(), 65534, 65534) != 0)
            QSKIP("only root may give a file away");
    } else if (change == "link-outside") {
        const QString target = QDir(outside.path()).filePath("updater");
        QVERIFY(QFile::rename(copy, target));
        QVERIFY(QFile::link(target, copy));
    } else if (change == "missing") {
        QVERIFY(QFile::remove(copy));
    } else if (change == "link-inside") {
        const QString target = QDir(updaterDir).filePath("updater");
        QVERIFY(QFile::rename(copy, target));
        QVERIFY(QFile::link(target, copy));
    } else if (change == "folder-link-inside") {
        const QString moved = QDir(appDir->path()).filePath("moved");
        QVERIFY(QFile::rename(updaterDir, moved));
        QVERIFY(QFile::link(moved, updaterDir));
    }

    QCOMPARE(SoftwareUpdate::launchUpdater(appDir->path(), {"--mode"}), launched);
    if (launched)
        QTRY_VERIFY_WITH_TIMEOUT(QFile::exists(QDir(updaterDir).filePath("record.args.done")),
                                 10000);
    else
        QVERIFY(!SoftwareUpdate::launchRefusal(appDir->path()).isEmpty());
}

void TestSoftwareUpdate::checkDelayStaysInRange()
{
    for (int i = 0; i < 200; ++i) {
        const int minutes = SoftwareUpdate::drawCheckDelayMinutes();
        QVERIFY(minutes >= 60 && minutes <= 1440);
    }
}

void TestSoftwareUpdate::launchRunsTheFileThatWasChecked_data()
{
    QTest::addColumn<QString>("swap");
    QTest::newRow("copy replaced") << "file";
    QTest::newRow("copy replaced by a link") << "file-link";
    QTest::newRow("updater folder replaced by a link") << "folder-link";
}

void TestSoftwareUpdate::launchRunsTheFileThatWasChecked()
{
    QFETCH(QString, swap);
    writeStandIn(QDir(updaterDir).filePath(SoftwareUpdate::installedUpdaterName));
    SoftwareUpdate::prepareUpdater(appDir->path());
    const QString copy = SoftwareUpdate::launchCopyPath(appDir->path());
    // What an attacker would rather have run: it leaves its own mark.
    QTemporaryDir outside;
    const QString planted = QDir(outside.path()).filePath(SoftwareUpdate::launchUpdaterName);
    {
        QFile script(planted);
        QVERIFY(script.open(QIODevice::WriteOnly));
        script.write("#!/bin/sh\ntouch \"$PWD/planted-ran\"\n");
    }
    QVERIFY(::chmod(QFile::encodeName(planted).constData(), 0700) == 0);

    Platform::CheckedProgram program(appDir->path(),
                                     "autoupdater/" + SoftwareUpdate::launchUpdaterName);
    QCOMPARE(program.refusal(), QString());
    QString plantedFolder = updaterDir;
    if (swap == "file") {
        QVERIFY(QFile::remove(copy));
        QVERIFY(QFile::copy(planted, copy));
    } else if (swap == "file-link") {
        QVERIFY(QFile::remove(copy));
        QVERIFY(QFile::link(planted, copy));
        plantedFolder = outside.path();
    } else {
        QVERIFY(QFile::rename(updaterDir, QDir(appDir->path()).filePath("checked")));
        QVERIFY(QFile::link(outside.path(), updaterDir));
        plantedFolder = outside.path();
    }

    qint64 pid = 0;
    QVERIFY(program.startDetached({"--mode"}, QProcessEnvironment::systemEnvironment(), &pid));
    QVERIFY(pid > 0);
    // The checked file ran, in the folder it was checked in, wherever that
    // folder has gone since.
    const QString checkedFolder =
        swap == "folder-link" ? QDir(appDir->path()).filePath("checked") : updaterDir;
    QTRY_VERIFY_WITH_TIMEOUT(QFile::exists(QDir(checkedFolder).filePath("record.args.done")),
                             10000);
    QVERIFY(!QFile::exists(QDir(plantedFolder).filePath("planted-ran")));
    QVERIFY(!QFile::exists(QDir(updaterDir).filePath("planted-ran")));
}

QTEST_GUILESS_MAIN(TestSoftwareUpdate)
#include "tst_softwareupdate.moc"
