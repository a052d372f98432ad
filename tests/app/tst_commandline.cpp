#include <QFile>
#include <QProcess>
#include <QSettings>
#include <QTemporaryDir>
#include <QtTest>

#include <sys/stat.h>
#include <unistd.h>

// Runs the real probe binary, each time with a configuration folder of its
// own so that the settings file it creates can be checked.
class TestCommandLine : public QObject
{
    Q_OBJECT

private slots:
    void singleArgumentExitsSilently_data();
    void singleArgumentExitsSilently();
    void runModes_data();
    void runModes();

private:
    static QProcessEnvironment environment(const QTemporaryDir &home);
};

QProcessEnvironment TestCommandLine::environment(const QTemporaryDir &home)
{
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("XDG_CONFIG_HOME", home.path());
    env.insert("HOME", home.path());
    env.insert("QT_QPA_PLATFORM", "offscreen");
    // Qt's libraries have no frame pointers: the sanitizer needs the slow
    // unwinder to see that the offscreen platform's screen is Qt's own.
    env.insert("ASAN_OPTIONS", "detect_leaks=1:fast_unwind_on_malloc=0");
    return env;
}

void TestCommandLine::singleArgumentExitsSilently_data()
{
    QTest::addColumn<QString>("argument");
    QTest::newRow("upper-case D") << "-D";
    QTest::newRow("trailing space") << "-d ";
    QTest::newRow("any word") << "x";
    QTest::newRow("empty") << "";
}

void TestCommandLine::singleArgumentExitsSilently()
{
    QFETCH(QString, argument);
    QTemporaryDir home;
    QProcess probe;
    probe.setProcessEnvironment(environment(home));
    probe.start(QOVA_PROBE_BINARY, {argument});
    QVERIFY(probe.waitForFinished(30000));
    QCOMPARE(probe.exitStatus(), QProcess::NormalExit);
    QCOMPARE(probe.exitCode(), 0);
    QCOMPARE(probe.readAllStandardOutput(), QByteArray());
    QCOMPARE(probe.readAllStandardError(), QByteArray());
    QVERIFY2(QDir(home.path()).entryList(QDir::NoDotAndDotDot | QDir::AllEntries).isEmpty(),
             "no settings are created");
}

void TestCommandLine::runModes_data()
{
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<QByteArray>("banner");
    QTest::newRow("-d is the daemon")
        << QStringList{"-d"} << QByteArray("Qova Network Test v. 2.0.3 initializing as a daemon.");
    QTest::newRow("-d with a second argument is interactive")
        << QStringList{"-d", "x"}
        << QByteArray(
               "Debug: Qova Network Test v. 2.0.3 initializing as an interactive application.");
    QTest::newRow("no argument is interactive")
        << QStringList{}
        << QByteArray(
               "Debug: Qova Network Test v. 2.0.3 initializing as an interactive application.");
}

void TestCommandLine::runModes()
{
    QFETCH(QStringList, arguments);
    QFETCH(QByteArray, banner);
    QTemporaryDir home;
    const QString settingsPath = home.filePath("BrenvikInc/Qova Network Test.conf");
    {
        // Verbose, so the interactive banner (a debug message) shows.
        QSettings settings(settingsPath, QSettings::IniFormat);
        settings.setValue("verbose", true);
    }
    QFile::setPermissions(settingsPath, QFileDevice::ReadOwner | QFileDevice::WriteOwner |
                                            QFileDevice::ReadGroup | QFileDevice::ReadOther);

    QProcess probe;
    auto stop = qScopeGuard([&probe] {
        probe.kill();
        probe.waitForFinished();
    });
    probe.setProcessEnvironment(environment(home));
    // A running probe reads its kill switches at once: as root, it gets a
    // network of its own with loopback only, so no lookup leaves the machine.
    if (::geteuid() == 0)
        probe.start("unshare", QStringList{"--net", "--", QOVA_PROBE_BINARY} + arguments);
    else
        probe.start(QOVA_PROBE_BINARY, arguments);
    QVERIFY(probe.waitForStarted());
    QByteArray err;
    for (int i = 0; i < 300 && !err.contains(banner) && probe.state() == QProcess::Running; ++i) {
        probe.waitForReadyRead(100);
        err += probe.readAllStandardError();
    }
    QVERIFY2(err.contains(banner), err.constData());
    QCOMPARE(probe.state(), QProcess::Running);
    // The daemon prints its banner before it opens its settings, so the file
    // is narrowed a moment after the banner shows.
    const auto settingsMode = [&settingsPath] {
        struct stat info
        {
        };
        if (::stat(QFile::encodeName(settingsPath).constData(), &info) != 0)
            return ~0u;
        return static_cast<unsigned>(info.st_mode & 07777);
    };
    QTRY_COMPARE_WITH_TIMEOUT(settingsMode(), 0600u, 10000);

    // A service manager's stop ends the event loop normally.
    probe.terminate();
    QVERIFY(probe.waitForFinished(10000));
    QCOMPARE(probe.exitStatus(), QProcess::NormalExit);
    QCOMPARE(probe.exitCode(), 0);
}

QTEST_GUILESS_MAIN(TestCommandLine)
#include "tst_commandline.moc"
