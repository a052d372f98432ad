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
#include <algorithm>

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

// Several runs of the last days, as the reader hands them over: newest
// first per type.
LatestResults weekOf(QVector<HistoryRecord> records)
{
    std::sort(records.begin(), records.end(),
              [](const HistoryRecord &a, const HistoryRecord &b) { return a.time > b.time; });
    LatestResults latest;
    latest.now = now;
    for (const HistoryRecord &r : records) {
        latest.recent[r.type].append(r);
        if (!latest.byType.contains(r.type))
            latest.byType.insert(r.type, r);
    }
    return latest;
}

HistoryRecord run(const QString &type, double hoursAgo, const QJsonObject &document,
                  const QString &destination = QStringLiteral("198.18.2.2"))
{
    HistoryRecord r = Fixture::record(type, now.addSecs(qint64(-3600 * hoursAgo)), document);
    r.destination = destination;
    return r;
}

QJsonObject with(QJsonObject document, const QString &key, const QJsonValue &value)
{
    document.insert(key, value);
    return document;
}
} // namespace

class TestVerdicts : public QObject
{
    Q_OBJECT
private slots:
    void eModelReferencePoints_data();
    void eModelReferencePoints();
    void independentG107Values_data();
    void independentG107Values();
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
    void pathAgreesWithCallQuality_data();
    void pathAgreesWithCallQuality();
    void runThatReachedNoServerIsNotMeasured_data();
    void runThatReachedNoServerIsNotMeasured();
    void medianOfTheWeekPerDestination_data();
    void medianOfTheWeekPerDestination();
    void absurdFiguresStayDefined();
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

void TestVerdicts::independentG107Values_data()
{
    QTest::addColumn<double>("mouthToEar");
    QTest::addColumn<double>("lossPercent");
    QTest::addColumn<double>("rating");
    // Computed with the full G.107 algorithm (all defaults, echo
    // controlled, G.711 with PLC, Bpl 25.1, random loss), not with the
    // simplification under test.
    QTest::newRow("150 ms, no loss") << 150.0 << 0.0 << 89.5;
    QTest::newRow("250 ms, no loss") << 250.0 << 0.0 << 79.2;
    QTest::newRow("300 ms, 1 % loss") << 300.0 << 1.0 << 69.0;
    QTest::newRow("40 ms, 5 % loss") << 40.0 << 5.0 << 76.2;
}

void TestVerdicts::independentG107Values()
{
    QFETCH(double, mouthToEar);
    QFETCH(double, lossPercent);
    QFETCH(double, rating);
    const double r = EModel::rating(mouthToEar, lossPercent);
    QVERIFY2(qAbs(r - rating) <= 1.0, qPrintable(QString::number(r)));
}

void TestVerdicts::callQuality_data()
{
    QTest::addColumn<double>("roundTrip");
    QTest::addColumn<double>("jitter");
    QTest::addColumn<double>("loss");
    QTest::addColumn<Level>("level");
    QTest::addColumn<double>("delay");
    QTest::addColumn<double>("mos");
    // Worked example of the docs: 60/2 + 60 (jitter buffer) + 20 = 110 ms,
    // R = 93.2 - 2.64 - 3.64 = 86.92.
    QTest::newRow("60 ms, 5 ms jitter, 1 % loss: good")
        << 60.0 << 5.0 << 0.01 << Level::Green << 110.0 << 4.26;
    QTest::newRow("150 ms, 30 ms jitter, 5 % loss: poor")
        << 150.0 << 30.0 << 0.05 << Level::Red << 155.0 << 3.52;
    QTest::newRow("300 ms, 50 ms jitter, 10 % loss: poor")
        << 300.0 << 50.0 << 0.10 << Level::Red << 230.0 << 2.03;
    QTest::newRow("5 % random loss: fair") << 20.0 << 1.0 << 0.05 << Level::Amber << 90.0 << 3.83;
    // Jitter beyond the 60 ms buffer is heard as loss: 2.3 % of packets
    // come late at 30 ms, 6.7 % at 40 ms, 16 % at 60 ms.
    QTest::newRow("30 ms jitter, no loss: good")
        << 20.0 << 30.0 << 0.0 << Level::Green << 90.0 << 4.14;
    QTest::newRow("40 ms jitter, no loss: fair")
        << 20.0 << 40.0 << 0.0 << Level::Amber << 90.0 << 3.65;
    QTest::newRow("60 ms jitter, no loss: poor")
        << 20.0 << 60.0 << 0.0 << Level::Red << 90.0 << 2.8;
    QTest::newRow("109 ms jitter, no loss: poor")
        << 20.0 << 109.0 << 0.0 << Level::Red << 90.0 << 2.07;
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
    QVERIFY2(up.basis.contains("G.711 with packet loss concealment") &&
                 up.basis.contains("Bpl 25.1") && up.basis.contains("random loss") &&
                 up.basis.contains("echo controlled") && up.basis.contains("60 ms"),
             qPrintable(up.basis));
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
    // 0.8 * 20 Mbit/s allows 183 calls: only the test's 100 bindings stop
    // the count, which says nothing against the router.
    QTest::newRow("all 100 bindings held: the test's limit")
        << 20.0 << 50.0 << 100 << Level::Green << 50 << "test_limit";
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
    if (limitedBy == "test_limit")
        QCOMPARE(verdict.sentence,
                 QString("This line carries at least 50 concurrent calls (the test's limit)."));
    else if (limitedBy == "bandwidth")
        QVERIFY2(verdict.sentence.contains("limited by the bandwidth"),
                 qPrintable(verdict.sentence));
    else
        QVERIFY2(verdict.sentence.contains("router's NAT bindings"), qPrintable(verdict.sentence));
}

void TestVerdicts::natKeepalive_data()
{
    QTest::addColumn<int>("timeout");
    QTest::addColumn<Level>("level");
    QTest::addColumn<QString>("says");
    QTest::newRow("32 s: usual keepalives hold") << 32 << Level::Green << "at least 32 s";
    // (t - 1) / 2: the mapping lives t - 1 s, and one lost keepalive
    // leaves the next within it.
    QTest::newRow("31 s: keepalive every 15 s") << 31 << Level::Amber << "every 15 s.";
    QTest::newRow("21 s: keepalive every 10 s") << 21 << Level::Amber << "every 10 s.";
    QTest::newRow("20 s: keepalive every 9 s") << 20 << Level::Amber << "every 9 s.";
    QTest::newRow("16 s: keepalive every 7 s") << 16 << Level::Amber << "every 7 s.";
    QTest::newRow("15 s: calls lost") << 15 << Level::Red << "every 7 s, incoming calls";
    QTest::newRow("11 s: keepalive every 5 s") << 11 << Level::Red << "every 5 s, incoming calls";
    QTest::newRow("the lab's 10 s") << 10 << Level::Red << "every 4 s,";
    QTest::newRow("3 s: every second") << 3 << Level::Red << "every 1 s,";
    QTest::newRow("2 s: no keepalive helps") << 2 << Level::Red << "sooner than any keepalive";
    QTest::newRow("1 s: no keepalive helps") << 1 << Level::Red << "sooner than any keepalive";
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
    // Advice only where a keepalive can help.
    QCOMPARE(verdict.figures.contains("keepalive_interval_s"), timeout > 2 && timeout < 32);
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
    // Seen in the lab at 5 % loss: the server's copy of its 200 OK was lost,
    // and the test called the 200 OK altered.
    QJsonObject copyLost = Fixture::sipAlg(false, true);
    copyLost.insert("original_200OK", "");
    QTest::newRow("the server's copy of its 200 OK lost")
        << copyLost << Level::Amber << "did not get its messages through";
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
    QTest::addColumn<QJsonObject>("udp");
    QTest::addColumn<QJsonObject>("icmp");
    QTest::addColumn<Level>("level");
    QTest::addColumn<QString>("says");
    const QJsonObject clean = Fixture::icmpPing(0.0, 20.0);
    QTest::newRow("clean") << Fixture::udpPing(0.0, 20.0) << clean << Level::Green << "clean";
    // A ping's loss is the round trip's: 3 % is 1.5 % each way, good for a
    // call; 10 % is 5.1 % each way, fair (as 5 % one way is for a stream).
    QTest::newRow("UDP 3 % loss") << Fixture::udpPing(0.03, 20.0) << clean << Level::Green
                                  << "3.0 % loss round trip (1.5 % each way)";
    QTest::newRow("ICMP 10 % loss") << Fixture::udpPing(0.0, 20.0) << Fixture::icmpPing(0.10, 20.0)
                                    << Level::Amber << "ICMP ping: 10.0 % loss round trip (5.1 % each way)";
    // One way, not the round trip: 150 ms one way costs little.
    QTest::newRow("300 ms round trip")
        << Fixture::udpPing(0.0, 300.0) << clean << Level::Green << "150 ms one way";
    QTest::newRow("400 ms round trip")
        << Fixture::udpPing(0.0, 400.0) << clean << Level::Amber << "200 ms one way";
    QTest::newRow("700 ms round trip")
        << Fixture::udpPing(0.0, 700.0) << clean << Level::Red << "350 ms one way";
    QTest::newRow("40 ms jitter") << with(Fixture::udpPing(0.0, 20.0), "rtt_stddev", 40) << clean
                                  << Level::Amber << "40.0 ms jitter";
    QTest::newRow("no UDP ping answered") << Fixture::udpPing(1.0, 0.0, 0) << clean << Level::Red
                                          << "None of the 250 UDP pings got a reply (100 % loss)";
}

void TestVerdicts::path()
{
    QFETCH(QJsonObject, udp);
    QFETCH(QJsonObject, icmp);
    QFETCH(Level, level);
    QFETCH(QString, says);
    const Verdict verdict =
        Readiness::pathQuality(latestOf({fresh("udpping", udp), fresh("icmpping", icmp)}));
    QCOMPARE(verdict.level, level);
    QVERIFY2(verdict.sentence.contains(says), qPrintable(verdict.sentence));
}

void TestVerdicts::pathAgreesWithCallQuality_data()
{
    QTest::addColumn<double>("loss");
    QTest::addColumn<double>("roundTrip");
    QTest::addColumn<double>("jitter");
    QTest::newRow("clean") << 0.0 << 20.0 << 1.0;
    QTest::newRow("3 % loss") << 0.03 << 20.0 << 1.0;
    QTest::newRow("5 % loss") << 0.05 << 20.0 << 1.0;
    QTest::newRow("10 % loss") << 0.10 << 20.0 << 1.0;
    QTest::newRow("400 ms") << 0.0 << 400.0 << 1.0;
    QTest::newRow("40 ms jitter") << 0.0 << 20.0 << 40.0;
}

// The same line measured by pings and by a stream gets the same level.
void TestVerdicts::pathAgreesWithCallQuality()
{
    QFETCH(double, loss);
    QFETCH(double, roundTrip);
    QFETCH(double, jitter);
    // The line loses `loss` each way: a ping, which crosses it twice, loses
    // 1 - (1 - loss)^2 (9.75 % of pings on a 5 % line, as the lab shows).
    const double pingLoss = 1.0 - (1.0 - loss) * (1.0 - loss);
    const LatestResults latest = latestOf(
        {fresh("udpping", with(Fixture::udpPing(pingLoss, roundTrip), "rtt_stddev", jitter)),
         fresh("udpstream", Fixture::udpStream(jitter, loss, jitter, loss))});
    const Verdict path = Readiness::pathQuality(latest);
    QCOMPARE(path.level, Readiness::callQuality(Direction::Up, latest).level);
    QCOMPARE(path.level, Readiness::callQuality(Direction::Down, latest).level);
}

void TestVerdicts::runThatReachedNoServerIsNotMeasured_data()
{
    QTest::addColumn<QVector<HistoryRecord>>("records");
    QTest::addColumn<QString>("id");
    QJsonObject noStream = Fixture::udpStream(0, 1.0, 0, 1.0);
    noStream.remove("upstream_jitter");
    noStream.remove("downstream_jitter");
    QTest::newRow("bandwidth server unreachable: zeros")
        << QVector<HistoryRecord>{fresh("bandwidth", Fixture::bandwidth(0.0, 0.0)),
                                  fresh("natbindingstress", Fixture::natStress(100))}
        << "call_capacity";
    QTest::newRow("bandwidth: upload measured, download never connected")
        << QVector<HistoryRecord>{fresh("bandwidth", Fixture::bandwidth(5.0, 0.0))}
        << "call_capacity";
    QTest::newRow("stress: no binding confirmed")
        << QVector<HistoryRecord>{fresh("natbindingstress", Fixture::natStress(0))}
        << "call_capacity";
    QTest::newRow("NAT timeout 0: not even the first request answered")
        << QVector<HistoryRecord>{fresh("natbindingtimeout", Fixture::natTimeout(0))}
        << "nat_keepalive";
    QTest::newRow("NAT timeout -1: socket error")
        << QVector<HistoryRecord>{fresh("natbindingtimeout", Fixture::natTimeout(-1))}
        << "nat_keepalive";
    QTest::newRow("UDP stream: nothing either way")
        << QVector<HistoryRecord>{fresh("udpstream", noStream),
                                  fresh("udpping", Fixture::udpPing(0, 20))}
        << "call_quality_up";
    QTest::newRow("UDP ping: nothing sent")
        << QVector<HistoryRecord>{fresh("udpping",
                                        with(Fixture::udpPing(0, 0, 0), "transmitted_count", 0))}
        << "path";
}

void TestVerdicts::runThatReachedNoServerIsNotMeasured()
{
    QFETCH(QVector<HistoryRecord>, records);
    QFETCH(QString, id);
    for (const Verdict &verdict : allVerdicts(latestOf(records))) {
        if (verdict.id != id)
            continue;
        QCOMPARE(verdict.level, Level::Unknown);
        QVERIFY2(verdict.sentence.startsWith(
                     "Not measured: the last test could not reach the test server"),
                 qPrintable(verdict.sentence));
        QCOMPARE(verdict.measured, now.addSecs(-600));
        return;
    }
    QFAIL("no such verdict");
}

void TestVerdicts::medianOfTheWeekPerDestination_data()
{
    QTest::addColumn<QVector<HistoryRecord>>("records");
    QTest::addColumn<QString>("id");
    QTest::addColumn<Level>("level");
    QTest::addColumn<QString>("says");
    const QString a = "198.18.2.2";
    const QString b = "198.18.3.3";
    QTest::newRow("one lossy run among five clean ones")
        << QVector<HistoryRecord>{run("udpping", 1, Fixture::udpPing(0.40, 20)),
                                  run("udpping", 5, Fixture::udpPing(0.0, 20)),
                                  run("udpping", 30, Fixture::udpPing(0.0, 22)),
                                  run("udpping", 50, Fixture::udpPing(0.0, 18)),
                                  run("udpping", 70, Fixture::udpPing(0.0, 20))}
        << "path" << Level::Green << "0.0 % each way), 10 ms one way";
    QTest::newRow("a line that got worse for most of the week")
        << QVector<HistoryRecord>{run("udpping", 1, Fixture::udpPing(0.0, 20)),
                                  run("udpping", 5, Fixture::udpPing(0.08, 20)),
                                  run("udpping", 30, Fixture::udpPing(0.10, 20)),
                                  run("udpping", 50, Fixture::udpPing(0.12, 20))}
        << "path" << Level::Amber << "9.0 % loss round trip (4.6 % each way)";
    QTest::newRow("NAT timeout: median of the runs that reached the server")
        << QVector<HistoryRecord>{run("natbindingtimeout", 1, Fixture::natTimeout(32)),
                                  run("natbindingtimeout", 20, Fixture::natTimeout(20)),
                                  run("natbindingtimeout", 40, Fixture::natTimeout(21)),
                                  run("natbindingtimeout", 60, Fixture::natTimeout(0))}
        << "nat_keepalive" << Level::Amber << "after 21 s";
    // A stream to one destination and pings to another say nothing
    // together.
    QTest::newRow("stream and ping to different destinations")
        << QVector<HistoryRecord>{run("udpstream", 1, Fixture::udpStream(1, 0, 1, 0), a),
                                  run("udpping", 1, Fixture::udpPing(0, 20), b)}
        << "call_quality_up" << Level::Unknown << "No UDP ping to 198.18.2.2";
    // Each destination on its own; the worse one speaks.
    QTest::newRow("a clean and a lossy destination")
        << QVector<HistoryRecord>{run("udpstream", 1, Fixture::udpStream(1, 0, 1, 0), a),
                                  run("udpping", 1, Fixture::udpPing(0, 20), a),
                                  run("udpstream", 2, Fixture::udpStream(1, 0.2, 1, 0.2), b),
                                  run("udpping", 2, Fixture::udpPing(0, 300), b)}
        << "call_quality_up" << Level::Red << "20.0 % loss";
    QTest::newRow("latest of several, older ones unreachable")
        << QVector<HistoryRecord>{run("bandwidth", 1, Fixture::bandwidth(0, 0)),
                                  run("bandwidth", 25, Fixture::bandwidth(10, 40))}
        << "call_capacity" << Level::Green << "91 concurrent calls";
}

void TestVerdicts::medianOfTheWeekPerDestination()
{
    QFETCH(QVector<HistoryRecord>, records);
    QFETCH(QString, id);
    QFETCH(Level, level);
    QFETCH(QString, says);
    for (const Verdict &verdict : allVerdicts(weekOf(records))) {
        if (verdict.id != id)
            continue;
        QVERIFY2(verdict.sentence.contains(says), qPrintable(verdict.sentence));
        QCOMPARE(verdict.level, level);
        return;
    }
    QFAIL("no such verdict");
}

// Whoever can write the history can write any number; rounding and counts
// must stay defined (the suite runs with the undefined-behaviour checks on).
void TestVerdicts::absurdFiguresStayDefined()
{
    const double huge = 1e308;
    QJsonObject ping = Fixture::udpPing(0.0, huge);
    ping.insert("rtt_stddev", huge);
    QJsonObject stress = Fixture::natStress(0);
    stress.insert("nat_bindings_confirmed", huge);
    stress.insert("nat_bindings_tested", huge);
    const QVector<Verdict> verdicts = allVerdicts(latestOf(
        {fresh("udpping", ping), fresh("icmpping", Fixture::icmpPing(huge, 5)),
         fresh("udpstream", Fixture::udpStream(huge, huge, -huge, -huge)),
         fresh("bandwidth", Fixture::bandwidth(huge, huge)), fresh("natbindingstress", stress),
         fresh("natbindingtimeout", Fixture::natTimeout(2147483647))}));
    QCOMPARE(verdicts.size(), 7);
    for (const Verdict &verdict : verdicts)
        QVERIFY2(!verdict.sentence.isEmpty(), qPrintable(verdict.id));
    QCOMPARE(verdicts.at(2).figures.value("calls").toInt(), 500000);
    QCOMPARE(verdicts.at(0).level, Level::Red);
}

void TestVerdicts::staleOrMissingDataSaysSo()
{
    const LatestResults latest =
        latestOf({Fixture::record("natbindingtimeout", now.addDays(-8), Fixture::natTimeout(10))});
    const QVector<Verdict> verdicts = allVerdicts(latest);
    QCOMPARE(verdicts.size(), 7);
    for (const Verdict &verdict : verdicts)
        QCOMPARE(verdict.level, Level::Unknown);
    QVERIFY2(verdicts.at(3).sentence.contains("last measured 8 days ago"),
             qPrintable(verdicts.at(3).sentence));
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
