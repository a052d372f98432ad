// The verdicts with worked numbers: the E-model's published reference
// points, then each verdict's bands at and around its thresholds.
#include "historyfixture.h"
#include "readiness/callcapacity.h"
#include "readiness/callquality.h"
#include "readiness/emodel.h"
#include "readiness/nameresolution.h"
#include "readiness/natkeepalive.h"
#include "readiness/pathquality.h"
#include "readiness/sipalgcheck.h"
#include "readiness/verdicts.h"

#include <QtTest>

using namespace Readiness;
Q_DECLARE_METATYPE(Readiness::Level)

namespace {
const QDateTime now = QDateTime(QDate(2026, 12, 1), QTime(12, 0), Qt::UTC);

LatestResults latestOf(const QVector<HistoryRecord> &records)
{
    LatestResults latest;
    latest.now = now;
    for (const HistoryRecord &r : records)
        latest.byType.insert(r.type, r);
    return latest;
}

HistoryRecord fresh(const QString &type, const QJsonObject &document)
{
    return Fixture::record(type, now.addSecs(-600), document);
}
} // namespace

class TestVerdicts : public QObject
{
    Q_OBJECT
private slots:
    void eModelReferencePoints_data();
    void eModelReferencePoints();
    void callQuality_data();
    void callQuality();
    void callCapacity_data();
    void callCapacity();
    void natKeepalive_data();
    void natKeepalive();
    void sipAlg_data();
    void sipAlg();
    void nameResolution_data();
    void nameResolution();
    void path_data();
    void path();
    void staleOrMissingDataSaysSo();
    void worstLevelIgnoresUnknown();
};

void TestVerdicts::eModelReferencePoints_data()
{
    QTest::addColumn<double>("delay");
    QTest::addColumn<double>("lossPercent");
    QTest::addColumn<double>("rating");
    QTest::addColumn<double>("mos");
    // R = 93.2 is G.107's rating with all defaults, MOS 4.41.
    QTest::newRow("no impairment") << 0.0 << 0.0 << 93.2 << 4.41;
    // Below the knee only 0.024 per ms; at 177.3 ms Id = 4.26.
    QTest::newRow("at the delay knee") << 177.3 << 0.0 << 93.2 - 4.2552 << 4.31;
    // Past the knee the slope grows by 0.11: Id(200) = 4.8 + 2.497.
    QTest::newRow("past the delay knee") << 200.0 << 0.0 << 93.2 - 7.297 << 4.23;
    // Ie,eff = 95 * 1 / (1 + 25.1) = 3.640.
    QTest::newRow("1 % random loss") << 0.0 << 1.0 << 93.2 - 3.6398 << 4.33;
    QTest::newRow("everything lost") << 0.0 << 100.0 << 93.2 - 75.939 << 1.18;
}

void TestVerdicts::eModelReferencePoints()
{
    QFETCH(double, delay);
    QFETCH(double, lossPercent);
    QFETCH(double, rating);
    QFETCH(double, mos);
    const double r = EModel::rating(delay, lossPercent);
    QVERIFY2(qAbs(r - rating) < 0.01, qPrintable(QString::number(r)));
    QVERIFY2(qAbs(EModel::mosFromRating(r) - mos) < 0.01,
             qPrintable(QString::number(EModel::mosFromRating(r))));
}

void TestVerdicts::callQuality_data()
{
    QTest::addColumn<double>("roundTrip");
    QTest::addColumn<double>("jitter");
    QTest::addColumn<double>("loss");
    QTest::addColumn<Level>("level");
    QTest::addColumn<double>("delay");
    QTest::addColumn<double>("mos");
    // Worked example of the docs: 60/2 + max(10, 20) + 20 = 70 ms,
    // R = 93.2 - 1.68 - 3.64 = 87.88.
    QTest::newRow("60 ms, 5 ms jitter, 1 % loss: good")
        << 60.0 << 5.0 << 0.01 << Level::Green << 70.0 << 4.28;
    QTest::newRow("jitter buffer at its 20 ms floor")
        << 2.0 << 0.5 << 0.0 << Level::Green << 41.0 << 4.39;
    QTest::newRow("150 ms, 30 ms jitter, 5 % loss: fair")
        << 150.0 << 30.0 << 0.05 << Level::Amber << 155.0 << 3.77;
    QTest::newRow("300 ms, 50 ms jitter, 10 % loss: poor")
        << 300.0 << 50.0 << 0.10 << Level::Red << 270.0 << 2.55;
}

void TestVerdicts::callQuality()
{
    QFETCH(double, roundTrip);
    QFETCH(double, jitter);
    QFETCH(double, loss);
    QFETCH(Level, level);
    QFETCH(double, delay);
    QFETCH(double, mos);
    // The other direction is perfect, so each verdict reads its own keys.
    const LatestResults latest =
        latestOf({fresh("udpping", Fixture::udpPing(0, roundTrip)),
                  fresh("udpstream", Fixture::udpStream(jitter, loss, 0.0, 0.0))});
    const Verdict up = Readiness::callQuality(Direction::Up, latest);
    QCOMPARE(up.level, level);
    QCOMPARE(up.figures.value("mouth_to_ear_delay_ms").toDouble(), delay);
    QCOMPARE(up.figures.value("mos").toDouble(), mos);
    QVERIFY(up.sentence.contains(QString::number(mos, 'f', 2)));
    const Verdict down = Readiness::callQuality(Direction::Down, latest);
    QCOMPARE(down.figures.value("loss_percent").toDouble(), 0.0);
    QCOMPARE(down.measured, now.addSecs(-600));
}

void TestVerdicts::callCapacity_data()
{
    QTest::addColumn<double>("upload");
    QTest::addColumn<double>("download");
    QTest::addColumn<int>("confirmed");
    QTest::addColumn<Level>("level");
    QTest::addColumn<int>("calls");
    QTest::addColumn<QString>("limitedBy");
    // 0.8 * 2 Mbit/s / 87.2 kbit/s = 18.3 calls; 100 bindings = 50 calls.
    QTest::newRow("2 Mbit/s upload limits")
        << 2.0 << 50.0 << 100 << Level::Green << 18 << "bandwidth";
    QTest::newRow("30 bindings limit")
        << 20.0 << 50.0 << 30 << Level::Green << 15 << "nat_bindings";
    QTest::newRow("0.3 Mbit/s: two calls") << 0.3 << 0.5 << 100 << Level::Amber << 2 << "bandwidth";
    QTest::newRow("0.1 Mbit/s: no call") << 0.1 << 0.5 << 100 << Level::Red << 0 << "bandwidth";
    QTest::newRow("one binding: no call") << 20.0 << 50.0 << 1 << Level::Red << 0 << "nat_bindings";
}

void TestVerdicts::callCapacity()
{
    QFETCH(double, upload);
    QFETCH(double, download);
    QFETCH(int, confirmed);
    QFETCH(Level, level);
    QFETCH(int, calls);
    QFETCH(QString, limitedBy);
    const Verdict verdict = Readiness::callCapacity(
        latestOf({fresh("bandwidth", Fixture::bandwidth(upload, download)),
                  fresh("natbindingstress", Fixture::natStress(confirmed))}));
    QCOMPARE(verdict.level, level);
    QCOMPARE(verdict.figures.value("calls").toInt(), calls);
    QCOMPARE(verdict.figures.value("limited_by").toString(), limitedBy);
}

void TestVerdicts::natKeepalive_data()
{
    QTest::addColumn<int>("timeout");
    QTest::addColumn<Level>("level");
    QTest::addColumn<QString>("says");
    QTest::newRow("32 s: usual keepalives hold") << 32 << Level::Green << "at least 32 s";
    QTest::newRow("31 s: keepalive every 26 s") << 31 << Level::Amber << "every 26 s";
    QTest::newRow("16 s: keepalive every 11 s") << 16 << Level::Amber << "every 11 s";
    QTest::newRow("15 s: calls lost") << 15 << Level::Red << "every 10 s, incoming calls";
    QTest::newRow("the lab's 10 s") << 10 << Level::Red << "every 5 s";
    QTest::newRow("no reply at all") << 0 << Level::Red << "incoming calls will fail";
    QTest::newRow("socket error") << -1 << Level::Unknown << "socket error";
}

void TestVerdicts::natKeepalive()
{
    QFETCH(int, timeout);
    QFETCH(Level, level);
    QFETCH(QString, says);
    const Verdict verdict = Readiness::natKeepalive(
        latestOf({fresh("natbindingtimeout", Fixture::natTimeout(timeout))}));
    QCOMPARE(verdict.level, level);
    QVERIFY2(verdict.sentence.contains(says), qPrintable(verdict.sentence));
    QCOMPARE(verdict.figures.value("nat_binding_timeout_s").toInt(), timeout);
}

void TestVerdicts::sipAlg_data()
{
    QTest::addColumn<QJsonObject>("document");
    QTest::addColumn<Level>("level");
    QTest::addColumn<QString>("says");
    QTest::newRow("both unaltered") << Fixture::sipAlg(false, false) << Level::Green << "unaltered";
    QTest::newRow("INVITE rewritten")
        << Fixture::sipAlg(true, false) << Level::Red << "switch SIP ALG";
    QTest::newRow("200 OK rewritten")
        << Fixture::sipAlg(false, true) << Level::Red << "switch SIP ALG";
    QJsonObject lost = Fixture::sipAlg(false, true);
    lost.insert("received_200OK", "");
    QTest::newRow("200 OK never arrived") << lost << Level::Amber << "blocked";
}

void TestVerdicts::sipAlg()
{
    QFETCH(QJsonObject, document);
    QFETCH(Level, level);
    QFETCH(QString, says);
    const Verdict verdict = Readiness::sipAlgCheck(latestOf({fresh("sipalg", document)}));
    QCOMPARE(verdict.level, level);
    QVERIFY2(verdict.sentence.contains(says), qPrintable(verdict.sentence));
}

void TestVerdicts::nameResolution_data()
{
    QTest::addColumn<QString>("srv");
    QTest::addColumn<QStringList>("a");
    QTest::addColumn<Level>("level");
    QTest::addColumn<QString>("says");
    QTest::newRow("all answer") << "SUCCESS" << QStringList{"SUCCESS", "SUCCESS"} << Level::Green
                                << "every name server";
    QTest::newRow("SRV fails") << "NotFoundError" << QStringList{"SUCCESS"} << Level::Red
                               << "cannot find the service";
    QTest::newRow("every A fails") << "SUCCESS" << QStringList{"TIMEOUT", "ServerFailureError"}
                                   << Level::Red << "No name server answered";
    QTest::newRow("one of two A fails")
        << "SUCCESS" << QStringList{"SUCCESS", "TIMEOUT"} << Level::Amber
        << "1 of 2 name servers did not answer (198.18.9.2)";
}

void TestVerdicts::nameResolution()
{
    QFETCH(QString, srv);
    QFETCH(QStringList, a);
    QFETCH(Level, level);
    QFETCH(QString, says);
    const Verdict verdict =
        Readiness::nameResolution(latestOf({fresh("dns", Fixture::dns(srv, a))}));
    QCOMPARE(verdict.level, level);
    QVERIFY2(verdict.sentence.contains(says), qPrintable(verdict.sentence));
}

void TestVerdicts::path_data()
{
    QTest::addColumn<double>("udpLoss");
    QTest::addColumn<double>("udpRtt");
    QTest::addColumn<double>("icmpLoss");
    QTest::addColumn<double>("icmpRtt");
    QTest::addColumn<Level>("level");
    QTest::newRow("clean") << 0.0 << 20.0 << 0.0 << 20.0 << Level::Green;
    QTest::newRow("UDP 1 % loss") << 0.01 << 20.0 << 0.0 << 20.0 << Level::Amber;
    QTest::newRow("ICMP 3 % loss") << 0.0 << 20.0 << 0.03 << 20.0 << Level::Red;
    QTest::newRow("150 ms round trip") << 0.0 << 150.0 << 0.0 << 140.0 << Level::Amber;
    QTest::newRow("300 ms round trip") << 0.0 << 310.0 << 0.0 << 20.0 << Level::Red;
    QTest::newRow("just under the bands") << 0.008 << 149.0 << 0.0 << 20.0 << Level::Green;
}

void TestVerdicts::path()
{
    QFETCH(double, udpLoss);
    QFETCH(double, udpRtt);
    QFETCH(double, icmpLoss);
    QFETCH(double, icmpRtt);
    QFETCH(Level, level);
    const Verdict verdict =
        Readiness::pathQuality(latestOf({fresh("udpping", Fixture::udpPing(udpLoss, udpRtt)),
                                         fresh("icmpping", Fixture::icmpPing(icmpLoss, icmpRtt))}));
    QCOMPARE(verdict.level, level);
}

void TestVerdicts::staleOrMissingDataSaysSo()
{
    const LatestResults latest =
        latestOf({Fixture::record("natbindingtimeout", now.addDays(-8), Fixture::natTimeout(10))});
    const QVector<Verdict> verdicts = allVerdicts(latest);
    QCOMPARE(verdicts.size(), 7);
    for (const Verdict &verdict : verdicts)
        QCOMPARE(verdict.level, Level::Unknown);
    QVERIFY(verdicts.at(3).sentence.contains("older than 7 days"));
    QCOMPARE(verdicts.at(3).measured, now.addDays(-8));
    QVERIFY(verdicts.at(0).sentence.contains("not been measured"));
}

void TestVerdicts::worstLevelIgnoresUnknown()
{
    const QVector<Verdict> verdicts = allVerdicts(latestOf(Fixture::healthyLine(now)));
    for (const Verdict &verdict : verdicts)
        QVERIFY2(verdict.level == Level::Green, qPrintable(verdict.id + ": " + verdict.sentence));
    QVector<Verdict> mixed = verdicts;
    mixed[1].level = Level::Unknown;
    QCOMPARE(worstLevel(mixed), Level::Green);
    mixed[2].level = Level::Amber;
    QCOMPARE(worstLevel(mixed), Level::Amber);
    QCOMPARE(worstLevel({}), Level::Unknown);
}

QTEST_GUILESS_MAIN(TestVerdicts)
#include "tst_verdicts.moc"
