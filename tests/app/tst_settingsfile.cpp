#include "app/settingsfile.h"

#include <QCoreApplication>
#include <QSettings>
#include <QTemporaryDir>
#include <QtTest>

#include <sys/stat.h>

// The settings file holds the client API password: it must stay owner-only
// through Qt's own rewrites of it.
class TestSettingsFile : public QObject
{
    Q_OBJECT

private slots:
    void ownerOnlyAfterWrites_data();
    void ownerOnlyAfterWrites();
};

void TestSettingsFile::ownerOnlyAfterWrites_data()
{
    QTest::addColumn<bool>("existedWide");
    QTest::newRow("new file") << false;
    QTest::newRow("older world-readable file") << true;
}

void TestSettingsFile::ownerOnlyAfterWrites()
{
    QFETCH(bool, existedWide);
    QTemporaryDir home;
    qputenv("XDG_CONFIG_HOME", home.path().toLocal8Bit());
    QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope, home.path());
    QCoreApplication::setOrganizationName("BrenvikInc");
    QCoreApplication::setApplicationName("Qova Network Test");
    const QByteArray path = QFile::encodeName(home.filePath("BrenvikInc/Qova Network Test.conf"));
    if (existedWide) {
        QDir().mkpath(home.filePath("BrenvikInc"));
        QFile file(path);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write("[General]\nverbose=true\n");
        file.close();
        QVERIFY(::chmod(path.constData(), 0644) == 0);
    }

    QObject parent;
    QSettings *settings = createSettings(&parent);
    settings->setValue("client_api_password", "secret");
    settings->sync();
    QCOMPARE(settings->status(), QSettings::NoError);
    QCOMPARE(QFile::encodeName(settings->fileName()), path);

    struct stat info
    {
    };
    QCOMPARE(::stat(path.constData(), &info), 0);
    QCOMPARE(info.st_mode & 07777, 0600u);
    QCOMPARE(settings->value("verbose").toBool(), existedWide);
}

QTEST_GUILESS_MAIN(TestSettingsFile)
#include "tst_settingsfile.moc"
