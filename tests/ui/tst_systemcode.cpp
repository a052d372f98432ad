#include "cloud/systemcode.h"

#include <QtTest>

class TestSystemCode : public QObject
{
    Q_OBJECT
private slots:
    void shortForms_data();
    void shortForms();
    void hashMatchesQtsUuidHash();
};

void TestSystemCode::shortForms_data()
{
    QTest::addColumn<QString>("code");
    QTest::addColumn<QString>("hashText");
    QTest::addColumn<QString>("words");

    QTest::newRow("null UUID") << "00000000-0000-0000-0000-000000000000"
                               << "0000-0000"
                               << "aardvark adroitness aardvark adroitness";
    QTest::newRow("last byte picks from the odd list") << "00000001-0000-0000-0000-000000000000"
                                                       << "0000-0001"
                                                       << "aardvark adroitness aardvark adviser";
    QTest::newRow("first byte is the most significant") << "01000000-0000-0000-0000-000000000000"
                                                        << "0100-0000"
                                                        << "absurd adroitness aardvark adroitness";
    QTest::newRow("third group shifted by 16 bits") << "00000000-0000-0001-0000-000000000000"
                                                    << "0001-0000"
                                                    << "aardvark adviser aardvark adroitness";
    QTest::newRow("last odd word is UTF-8")
        << "00000000-0000-0000-0000-0000000000ff"
        << "0000-00FF" << QString::fromUtf8("aardvark adroitness aardvark Yucat\xc3\xa1n");
    QTest::newRow("fourth and fifth groups fold into the hash")
        << "00000000-0000-0000-0102-030405060708"
        << "0404-040C"
        << "adrift alkali adrift article";
    QTest::newRow("text that is no UUID hashes as the null UUID")
        << "not a uuid"
        << "0000-0000"
        << "aardvark adroitness aardvark adroitness";
    QTest::newRow("upper-case code")
        << "FFFFFFFF-0000-0000-0000-000000000000"
        << "FFFF-FFFF" << QString::fromUtf8("Zulu Yucat\xc3\xa1n Zulu Yucat\xc3\xa1n");
}

void TestSystemCode::shortForms()
{
    QFETCH(QString, code);
    QFETCH(QString, hashText);
    QFETCH(QString, words);

    const quint32 hash = systemTestCodeHash(QUuid(code));
    QCOMPARE(systemTestCodeHashText(hash), hashText);
    QCOMPARE(systemTestCodeHashWords(hash), words);
}

void TestSystemCode::hashMatchesQtsUuidHash()
{
    for (int i = 0; i < 50; ++i) {
        const QUuid code = QUuid::createUuid();
        QCOMPARE(systemTestCodeHash(code), quint32(qHash(code, 0)));
    }
}

QTEST_GUILESS_MAIN(TestSystemCode)
#include "tst_systemcode.moc"
