#include "nettests/portpool.h"

#include <QSet>
#include <QtTest>

// The identifier pool: random draws without repeats, and a cool-down that is
// stepped over with a clock the test controls.
class TestPortPool : public QObject
{
    Q_OBJECT

private slots:
    void noRepeatsUntilReleased();
    void coolDown_data();
    void coolDown();
    void exhaustion();
    void oneNumberPool();
    void emptyRange();
};

void TestPortPool::noRepeatsUntilReleased()
{
    PortPool pool(1, 65535);
    QSet<quint16> drawn;
    for (int i = 0; i < 65535; ++i) {
        const quint16 number = pool.getPort();
        QVERIFY(number != 0);
        QVERIFY2(!drawn.contains(number), qPrintable(QString::number(number)));
        drawn.insert(number);
    }
    QCOMPARE(drawn.size(), 65535);
}

void TestPortPool::coolDown_data()
{
    QTest::addColumn<qint64>("elapsedMs");
    QTest::addColumn<bool>("drawableAgain");
    QTest::newRow("just given back") << qint64(0) << false;
    QTest::newRow("exactly 120 s is still cooling") << qint64(120000) << false;
    QTest::newRow("after 120 s it is back") << qint64(120001) << true;
}

void TestPortPool::coolDown()
{
    QFETCH(qint64, elapsedMs);
    QFETCH(bool, drawableAgain);
    qint64 now = 1000;
    PortPool pool(7, 8, [&now] { return now; });
    const quint16 first = pool.getPort();
    const quint16 second = pool.getPort();
    QCOMPARE(quint16(first + second), quint16(15));

    pool.releasePort(first);
    now += elapsedMs;
    if (drawableAgain)
        QTest::ignoreMessage(
            QtDebugMsg, qPrintable(QStringLiteral("Port %1 has finished cooling!").arg(first)));
    else
        QTest::ignoreMessage(QtDebugMsg, "PortPool::getPort - No more ports.");
    QCOMPARE(pool.getPort(), drawableAgain ? first : quint16(0));
}

void TestPortPool::exhaustion()
{
    qint64 now = 0;
    PortPool pool(100, 199, [&now] { return now; });
    QList<quint16> drawn;
    for (int i = 0; i < 100; ++i)
        drawn.append(pool.getPort());
    QVERIFY(!drawn.contains(0));
    QTest::ignoreMessage(QtDebugMsg, "PortPool::getPort - No more ports.");
    QCOMPARE(pool.getPort(), quint16(0));

    pool.releasePort(drawn.at(42));
    now = 120001;
    QTest::ignoreMessage(QtDebugMsg, QRegularExpression("has finished cooling"));
    QCOMPARE(pool.getPort(), drawn.at(42));
}

void TestPortPool::oneNumberPool()
{
    qint64 now = 0;
    PortPool pool(5, 5, [&now] { return now; });
    QCOMPARE(pool.getPort(), quint16(5));
    QTest::ignoreMessage(QtDebugMsg, "PortPool::getPort - No more ports.");
    QCOMPARE(pool.getPort(), quint16(0));
    pool.releasePort(5);
    now = 200000;
    QTest::ignoreMessage(QtDebugMsg, "Port 5 has finished cooling!");
    QCOMPARE(pool.getPort(), quint16(5));
}

void TestPortPool::emptyRange()
{
    PortPool pool(10, 9);
    QTest::ignoreMessage(QtDebugMsg, "PortPool::getPort - No more ports.");
    QCOMPARE(pool.getPort(), quint16(0));
}

QTEST_GUILESS_MAIN(TestPortPool)
#include "tst_portpool.moc"
