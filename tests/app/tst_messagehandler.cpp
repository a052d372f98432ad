#include "app/messagehandler.h"
#include "capturedoutput.h"

#include <QDir>
#include <QFile>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QtTest>

class TestMessageHandler : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();
    void interactiveForms_data();
    void interactiveForms();
    void daemonModeWritesNoFile();
    void rotation_data();
    void rotation();
    void rotatedCopyThatCannotBeRemoved();
    void unwritableLogWarnsOnce();
    void concurrentMessagesKeepWholeLines();

private:
    QByteArray logFile() const;
    QTemporaryDir dir;
    QString path;
};

void TestMessageHandler::init()
{
    QVERIFY(dir.isValid());
    path = dir.filePath(QStringLiteral("zelk.log"));
    QFile::remove(path);
    QFile::remove(path + ".1");
    setLogFilePath(path);
    verboseLogging = false;
    daemonMode = false;
    qInstallMessageHandler(messageHandler);
}

void TestMessageHandler::cleanup()
{
    qInstallMessageHandler(nullptr);
    verboseLogging = false;
    daemonMode = false;
}

QByteArray TestMessageHandler::logFile() const
{
    QFile file(path);
    file.open(QIODevice::ReadOnly);
    return file.readAll();
}

void TestMessageHandler::interactiveForms_data()
{
    QTest::addColumn<bool>("verbose");
    QTest::addColumn<int>("type");
    QTest::addColumn<QByteArray>("expected");

    QTest::newRow("quiet drops debug") << false << int(QtDebugMsg) << QByteArray();
    QTest::newRow("quiet warning") << false << int(QtWarningMsg) << QByteArray("Warning: hello\n");
    QTest::newRow("quiet critical")
        << false << int(QtCriticalMsg) << QByteArray("Critical: hello\n");
    QTest::newRow("verbose debug without source")
        << true << int(QtDebugMsg) << QByteArray("Debug: hello (:0, )\n");
    QTest::newRow("verbose info without source")
        << true << int(QtInfoMsg) << QByteArray("Info: hello (:0, )\n");
}

void TestMessageHandler::interactiveForms()
{
    QFETCH(bool, verbose);
    QFETCH(int, type);
    QFETCH(QByteArray, expected);
    verboseLogging = verbose;

    CapturedOutput output;
    messageHandler(QtMsgType(type), QMessageLogContext(), QStringLiteral("hello"));
    QCOMPARE(output.err(), expected);
    QCOMPARE(output.out(), QByteArray());
    if (expected.isEmpty()) {
        QVERIFY(!QFile::exists(path));
        return;
    }
    const QByteArray line = logFile();
    const QRegularExpression stamp(QStringLiteral(R"(^\[\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d\] )"));
    QVERIFY2(stamp.match(QString::fromLocal8Bit(line)).hasMatch(), line.constData());
    QCOMPARE(line.mid(22), expected);
}

void TestMessageHandler::daemonModeWritesNoFile()
{
    daemonMode = true;
    CapturedOutput output;
    qWarning("careful");
    qDebug("hidden");
    const QByteArray err = output.err();
    QVERIFY2(err.contains("careful"), err.constData());
    QVERIFY(!err.contains("Warning: "));
    QVERIFY(!err.contains("hidden"));
    QVERIFY(!QFile::exists(path));
}

void TestMessageHandler::rotation_data()
{
    QTest::addColumn<qint64>("shortBy");
    QTest::addColumn<bool>("rotates");
    QTest::newRow("reaches 25 MiB") << qint64(0) << true;
    QTest::newRow("one byte short") << qint64(1) << false;
}

void TestMessageHandler::rotation()
{
    QFETCH(qint64, shortBy);
    QFETCH(bool, rotates);
    const QByteArray line = "[2026-01-01T00:00:00] Warning: x\n";
    {
        QFile file(path);
        QVERIFY(file.open(QIODevice::WriteOnly));
        QVERIFY(file.resize(logRotationThreshold + 1 - line.size() - shortBy));
    }
    CapturedOutput output;
    messageHandler(QtWarningMsg, QMessageLogContext(), QStringLiteral("x"));
    QCOMPARE(QFile::exists(path + ".1"), rotates);
    QCOMPARE(QFile::exists(path), !rotates);
    if (rotates) {
        QCOMPARE(QFileInfo(path + ".1").size(), logRotationThreshold + 1);
        messageHandler(QtWarningMsg, QMessageLogContext(), QStringLiteral("x"));
        QCOMPARE(QFileInfo(path).size(), qint64(line.size()));
    }
    QVERIFY(!output.err().contains("Log rotation"));
}

void TestMessageHandler::rotatedCopyThatCannotBeRemoved()
{
    // A non-empty folder in the rotated copy's place cannot be removed, not
    // even by root.
    QVERIFY(QDir(dir.path()).mkpath(QStringLiteral("zelk.log.1/keep")));
    {
        QFile file(path);
        QVERIFY(file.open(QIODevice::WriteOnly));
        QVERIFY(file.resize(logRotationThreshold + 1));
    }
    CapturedOutput output;
    messageHandler(QtWarningMsg, QMessageLogContext(), QStringLiteral("first"));
    messageHandler(QtWarningMsg, QMessageLogContext(), QStringLiteral("second"));
    const QByteArray failure = "Debug: Log rotation: Could not remove " +
                               QFileInfo(path).absoluteFilePath().toLocal8Bit() + ".";
    QCOMPARE(output.err().count(failure), 2);
    QVERIFY(QFileInfo(path).size() > logRotationThreshold + 20);
}

void TestMessageHandler::unwritableLogWarnsOnce()
{
    // A log path below a regular file cannot be opened, whoever runs the test.
    QFile blocker(dir.filePath(QStringLiteral("blocker")));
    QVERIFY(blocker.open(QIODevice::WriteOnly));
    blocker.close();
    const QString unwritable = dir.filePath(QStringLiteral("blocker/zelk.log"));
    setLogFilePath(unwritable);

    CapturedOutput output;
    messageHandler(QtWarningMsg, QMessageLogContext(), QStringLiteral("one"));
    messageHandler(QtWarningMsg, QMessageLogContext(), QStringLiteral("two"));
    const QByteArray expected = "Failure opening the log file " + unwritable.toLatin1() +
                                ".\n\nMake sure the current user has write access.\n";
    QCOMPARE(output.out(), expected);
    QCOMPARE(output.err(), QByteArray("Warning: one\nWarning: two\n"));
}

void TestMessageHandler::concurrentMessagesKeepWholeLines()
{
    constexpr int threads = 4;
    constexpr int perThread = 200;
    CapturedOutput output;
    QList<QThread *> workers;
    for (int t = 0; t < threads; ++t) {
        workers << QThread::create([t] {
            for (int i = 0; i < perThread; ++i)
                qWarning("worker %d message %d", t, i);
        });
        workers.last()->start();
    }
    for (QThread *worker : workers) {
        QVERIFY(worker->wait(30000));
        delete worker;
    }
    const QList<QByteArray> lines = logFile().split('\n');
    QCOMPARE(lines.size(), threads * perThread + 1);
    const QRegularExpression shape(
        QStringLiteral(R"(^\[[^\]]+\] Warning: worker \d message \d+$)"));
    for (int i = 0; i < lines.size() - 1; ++i)
        QVERIFY2(shape.match(QString::fromLatin1(lines[i])).hasMatch(), lines[i].constData());
}

QTEST_GUILESS_MAIN(TestMessageHandler)
#include "tst_messagehandler.moc"
