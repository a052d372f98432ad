#include "app/language.h"

#include <QSettings>
#include <QTemporaryDir>
#include <QtTest>

class TestLanguage : public QObject
{
    Q_OBJECT

private slots:
    void selection_data();
    void selection();
};

void TestLanguage::selection_data()
{
    QTest::addColumn<QVariant>("setting");
    QTest::addColumn<QString>("expected");
    QTest::newRow("missing means en_US") << QVariant() << "en_US";
    QTest::newRow("en widens to en_US") << QVariant("en") << "en_US";
    QTest::newRow("de widens to de_DE") << QVariant("de") << "de_DE";
    QTest::newRow("DE is not de") << QVariant("DE") << "DE";
    QTest::newRow("fr_FR is kept") << QVariant("fr_FR") << "fr_FR";
}

void TestLanguage::selection()
{
    QFETCH(QVariant, setting);
    QFETCH(QString, expected);
    QTemporaryDir dir;
    QSettings settings(dir.filePath("settings.ini"), QSettings::IniFormat);
    if (setting.isValid())
        settings.setValue("language", setting);
    QCOMPARE(selectLanguage(&settings), expected);
    QVERIFY2(settings.value("language") == setting, "the language is not written back");
}

QTEST_GUILESS_MAIN(TestLanguage)
#include "tst_language.moc"
