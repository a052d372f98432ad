#include "cloud/softwareupdate.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTcpServer>
#include <QTemporaryDir>
#include <QUdpSocket>
#include <QtTest>

// The updater is a stand-in script that records its arguments and the file
// descriptors it inherited.
class TestSoftwareUpdate : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void descriptionUrl_data();
    void descriptionUrl();
    void leftOverUpdaterIsEndedAndCopyRefreshed();
    void launchPassesArgumentsWholeAndNoSockets();
    void checkDelayStaysInRange();

private:
    void writeStandIn(const QString &path);
    QScopedPointer<QTemporaryDir> appDir;
    QString updaterDir;
};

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
                 "out=\"$(dirname \"$0\")/record\"\n"
                 "for a in \"$@\"; do printf '%s\\n' \"$a\"; done > \"$out.args\"\n"
                 "for fd in /proc/$$/fd/*; do readlink \"$fd\"; done > \"$out.fds\"\n"
                 "mv \"$out.args\" \"$out.args.done\"\n");
    script.close();
    QVERIFY(script.setPermissions(script.permissions() | QFileDevice::ExeOwner));
}

void TestSoftwareUpdate::descriptionUrl_data()
{
    QTest::addColumn<QString>("systemCode");
    QTest::addColumn<QString>("expected");
    const QString code = "0b6c3c43-43a8-4c63-9a4b-8f1c0e6d2a11";
    QTest::newRow("with a system code")
        << code
        << "https://api.example/zezavive/v2/auto-update.xml?currentVersion=2.0.3&systemCode=" +
               code;
    QTest::newRow("without a system code")
        << QString() << "https://api.example/zezavive/v2/auto-update.xml?currentVersion=2.0.3";
}

void TestSoftwareUpdate::descriptionUrl()
{
    QFETCH(QString, systemCode);
    QFETCH(QString, expected);
    const QString url =
        SoftwareUpdate::updateDescriptionUrl("https://api.example/zezavive/v2/", systemCode);
    QCOMPARE(url, expected);
    QCOMPARE(SoftwareUpdate::updaterArguments(url),
             QStringList({"--mode", "unattended", "--unattendedmodebehavior", "download", "--url",
                          expected}));
}

void TestSoftwareUpdate::leftOverUpdaterIsEndedAndCopyRefreshed()
{
    const QString launchCopy = QDir(updaterDir).filePath(SoftwareUpdate::launchUpdaterName);
    const QString lookAlike = launchCopy + ".old";
    QVERIFY(QFile::copy("/bin/sleep", launchCopy));
    QVERIFY(QFile::copy("/bin/sleep", lookAlike));
    writeStandIn(QDir(updaterDir).filePath(SoftwareUpdate::installedUpdaterName));

    QProcess leftOver;
    QProcess bystander;
    auto stop = qScopeGuard([&] {
        for (QProcess *process : {&leftOver, &bystander}) {
            process->kill();
            process->waitForFinished();
        }
    });
    leftOver.start(launchCopy, {"60"});
    bystander.start(lookAlike, {"60"});
    QVERIFY(leftOver.waitForStarted());
    QVERIFY(bystander.waitForStarted());
    // The kernel names the process after its executable only once exec is done.
    QTRY_VERIFY(QFile::symLinkTarget(QStringLiteral("/proc/%1/exe").arg(leftOver.processId()))
                    .endsWith(SoftwareUpdate::launchUpdaterName));

    SoftwareUpdate::prepareUpdater(appDir->path());

    QVERIFY(leftOver.waitForFinished(5000));
    QCOMPARE(leftOver.exitStatus(), QProcess::CrashExit);
    QCOMPARE(bystander.state(), QProcess::Running);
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

    const QString url = "https://api.example/a b;$(touch x)/auto-update.xml?currentVersion=2.0.3";
    const QStringList arguments = SoftwareUpdate::updaterArguments(url);
    QVERIFY(SoftwareUpdate::launchUpdater(appDir->path(), arguments));

    const QString record = QDir(updaterDir).filePath("record");
    QTRY_VERIFY_WITH_TIMEOUT(QFile::exists(record + ".args.done"), 10000);
    QFile args(record + ".args.done");
    QVERIFY(args.open(QIODevice::ReadOnly));
    QCOMPARE(QString::fromUtf8(args.readAll()).split('\n', Qt::SkipEmptyParts), arguments);
    QVERIFY(!QFile::exists(QDir(updaterDir).filePath("x")));
    QFile fds(record + ".fds");
    QVERIFY(fds.open(QIODevice::ReadOnly));
    const QByteArray inherited = fds.readAll();
    QVERIFY2(!inherited.contains("socket:"), inherited.constData());
}

void TestSoftwareUpdate::checkDelayStaysInRange()
{
    for (int i = 0; i < 200; ++i) {
        const int minutes = SoftwareUpdate::drawCheckDelayMinutes();
        QVERIFY(minutes >= 60 && minutes <= 1440);
    }
}

QTEST_GUILESS_MAIN(TestSoftwareUpdate)
#include "tst_softwareupdate.moc"
