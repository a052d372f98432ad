#include "platform/logtext.h"

#include <QtTest>

class TestLogText : public QObject
{
    Q_OBJECT

private slots:
    void quoted_data();
    void quoted();
    void escapedKeepsQuotes();
    void body_data();
    void body();
};

void TestLogText::quoted_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("logged");

    QTest::newRow("plain text in quotes") << "run-1"
                                          << R"("run-1")";
    QTest::newRow("a forged line stays on this one") << "x\nWarning: Kill switch off"
                                                     << R"("x\nWarning: Kill switch off")";
    QTest::newRow("CR LF and tab") << "a\r\n\tb"
                                   << R"("a\r\n\tb")";
    QTest::newRow("backslash and quote cannot fake an escape") << R"(a\n"b)"
                                                               << R"("a\\n\"b")";
    QTest::newRow("other controls as code points")
        << QString::fromUtf8("\x01\x1b[2J\x7f") << R"("\u0001\u001b[2J\u007f")";
    QTest::newRow("Unicode line separators")
        << QString(QChar(0x2028)) + QChar(0x85) + QChar(0x2029) << R"("\u2028\u0085\u2029")";
    QTest::newRow("other text untouched")
        << QString::fromUtf8("Zürich ☎") << QString::fromUtf8("\"Zürich ☎\"");
}

void TestLogText::quoted()
{
    QFETCH(QString, text);
    QTEST(LogText::quoted(text), "logged");
}

void TestLogText::escapedKeepsQuotes()
{
    QCOMPARE(LogText::escaped(QStringLiteral("7\n\"x\"")), QStringLiteral(R"(7\n"x")"));
}

void TestLogText::body_data()
{
    QTest::addColumn<QByteArray>("body");
    QTest::addColumn<QString>("logged");

    const QByteArray kibibyte(LogText::BodyLimit, 'a');
    QTest::newRow("short body whole") << QByteArray("{\"error\":\n1}") << R"("{\"error\":\n1}")";
    QTest::newRow("exactly 1 KiB whole") << kibibyte << '"' + QString(kibibyte) + '"';
    QTest::newRow("4 MiB cut to 1 KiB")
        << QByteArray(4 * 1024 * 1024, 'a')
        << '"' + QString(kibibyte) + "\" (cut, 4194304 bytes in all)";
}

void TestLogText::body()
{
    QFETCH(QByteArray, body);
    QTEST(LogText::body(body), "logged");
}

QTEST_GUILESS_MAIN(TestLogText)
#include "tst_logtext.moc"
