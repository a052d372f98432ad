#include "nettests/icmpping/pingstatistics.h"

#include <QtTest>

using ICMPPing::PingStatistics;
using Samples = QVector<PingStatistics::Sample>;
Q_DECLARE_METATYPE(Samples)

// The round-trip statistics of one ping test. A reply measured at 0 ms is a
// reply: on a local network every reply takes less than a millisecond.
class TestPingStatistics : public QObject
{
    Q_OBJECT

private slots:
    void compute_data();
    void compute();
};

void TestPingStatistics::compute_data()
{
    QTest::addColumn<Samples>("samples");
    QTest::addColumn<int>("lost");
    QTest::addColumn<int>("rttMin");
    QTest::addColumn<double>("rttAvg");
    QTest::addColumn<int>("rttMax");
    QTest::addColumn<double>("rttStddev");

    const PingStatistics::Sample lost{false, 0};
    QTest::newRow("replies at 0 ms count as received")
        << Samples{{true, 0}, {true, 0}, {true, 0}} << 0 << 0 << 0.0 << 0 << 0.0;
    QTest::newRow("exactly one reply: no deviation, all values its time")
        << Samples{lost, {true, 7}, lost} << 2 << 7 << 7.0 << 7 << 0.0;
    QTest::newRow("sample standard deviation of the received only")
        << Samples{{true, 2}, lost,      {true, 4}, {true, 4}, {true, 4},
                   {true, 5}, {true, 5}, {true, 7}, {true, 9}}
        << 1 << 2 << 5.0 << 9 << 2.138;
    QTest::newRow("nothing received: every value 0")
        << Samples{lost, lost, lost} << 3 << 0 << 0.0 << 0 << 0.0;
    QTest::newRow("no probes at all") << Samples{} << 0 << 0 << 0.0 << 0 << 0.0;
}

void TestPingStatistics::compute()
{
    QFETCH(Samples, samples);
    QFETCH(int, lost);
    QFETCH(int, rttMin);
    QFETCH(double, rttAvg);
    QFETCH(int, rttMax);
    QFETCH(double, rttStddev);

    const PingStatistics statistics =
        PingStatistics::compute(samples, QHostAddress(QStringLiteral("198.18.2.2")));
    QCOMPARE(statistics.lost, lost);
    QCOMPARE(statistics.rttMin, rttMin);
    QCOMPARE(statistics.rttMax, rttMax);
    QVERIFY(qAbs(statistics.rttAvg - rttAvg) < 0.001);
    QVERIFY2(qAbs(statistics.rttStddev - rttStddev) < 0.001,
             qPrintable(QString::number(statistics.rttStddev)));
}

QTEST_GUILESS_MAIN(TestPingStatistics)
#include "tst_pingstatistics.moc"
