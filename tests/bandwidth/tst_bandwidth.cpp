#include "bandwidth/bandwidthserver.h"
#include "nettests/bandwidth/bandwidth.h"
#include "nettests/bandwidth/bandwidthphase.h"
#include "nettests/bandwidth/bandwidthreply.h"
#include "nettests/bandwidth/bandwidthreport.h"
#include "nettests/bandwidth/bandwidthrequest.h"

#include <QTcpServer>
#include <QTcpSocket>
#include <QtTest>

#include <limits>

namespace {

const QStringList bandwidthKeys = {
    QStringLiteral("up_upstream_bandwidth_min"),
    QStringLiteral("up_upstream_bandwidth_max"),
    QStringLiteral("up_upstream_bandwidth_avg"),
    QStringLiteral("down_downstream_bandwidth_min"),
    QStringLiteral("down_downstream_bandwidth_max"),
    QStringLiteral("down_downstream_bandwidth_avg"),
    QStringLiteral("simultaneous_upstream_bandwidth_min"),
    QStringLiteral("simultaneous_upstream_bandwidth_max"),
    QStringLiteral("simultaneous_upstream_bandwidth_avg"),
    QStringLiteral("simultaneous_downstream_bandwidth_min"),
    QStringLiteral("simultaneous_downstream_bandwidth_max"),
    QStringLiteral("simultaneous_downstream_bandwidth_avg"),
};

// The probe always dials port 5970, so each test takes a loopback address of
// its own there; parallel runs of the suite then never meet.
template <typename Server> QHostAddress listenOnFreeLoopback(Server &server, quint16 port)
{
    for (int host = 2; host < 255; ++host) {
        const QHostAddress address(QStringLiteral("127.0.59.%1").arg(host));
        if (server.listen(address, port))
            return address;
    }
    return {};
}

struct Run
{
    QJsonObject data;
    bool success = false;
};

// Runs one test to its end; the result is empty when it never ended.
std::optional<Run> runBandwidth(const QHostAddress &destination, int rate, int timeout)
{
    Bandwidth test(QUuid::createUuid(), destination, rate);
    QSignalSpy finished(&test, &Bandwidth::bandwidthFinished);
    if (!test.start())
        return std::nullopt;
    if (!finished.wait(timeout) || finished.count() != 1)
        return std::nullopt;
    Run run;
    run.data = finished.first().at(1).toJsonObject();
    run.success = finished.first().at(2).toBool();
    return run;
}

} // namespace

class TestBandwidth : public QObject
{
    Q_OBJECT

private slots:
    void requestRoundTrip();
    void replyRoundTrip();
    void truncatedAndForeignMessages();
    void report_data();
    void report();
    void refusalReportsFailureAndZeros();
    void windowRate_data();
    void windowRate();
    void rateIsClamped_data();
    void rateIsClamped();
    void threePhasesAgainstServer();
    void downloadClosedEarlyStartsNextPhase();
    void grantedZeroSecondsReportsZero();
    void uploadNotGrantedSendsNothing();
    void brokenServerEndsTest_data();
    void brokenServerEndsTest();
};

void TestBandwidth::requestRoundTrip()
{
    BandwidthRequest request;
    request.upstreamRate = 100000000;
    request.downstreamRate = 0;
    request.duration = 30;
    const QByteArray bytes = request.encode();
    QCOMPARE(bytes.toHex(), QByteArray("5245515505f5e100000000000000001e"));
    const auto decoded = BandwidthRequest::decode(bytes.constData(), bytes.size());
    QVERIFY(decoded);
    QCOMPARE(decoded->upstreamRate, 100000000u);
    QCOMPARE(decoded->downstreamRate, 0u);
    QCOMPARE(decoded->duration, 30u);
}

void TestBandwidth::replyRoundTrip()
{
    // Written from the server's reply layout: magic "ACCE" at 0, upstream at
    // 4, the unused field at 8, duration at 12, each 32-bit big-endian.
    const QByteArray bytes = QByteArray::fromHex("41434345"
                                                 "00010203"
                                                 "0a0b0c0d"
                                                 "0000001e");
    const auto decoded = BandwidthReply::decode(bytes.constData(), bytes.size());
    QVERIFY(decoded);
    QVERIFY(decoded->accepted());
    QCOMPARE(decoded->upstream, 0x00010203u);
    QCOMPARE(decoded->downstream, 0x0a0b0c0du);
    QCOMPARE(decoded->duration, 30u);
    QCOMPARE(decoded->encode().toHex(), bytes.toHex());
}

void TestBandwidth::truncatedAndForeignMessages()
{
    const QByteArray request = BandwidthRequest().encode();
    QVERIFY(!BandwidthRequest::decode(request.constData(), request.size() - 1));
    QByteArray foreign = request;
    foreign[0] = 'X';
    QVERIFY(!BandwidthRequest::decode(foreign.constData(), foreign.size()));

    const QByteArray reply = BandwidthReply().encode();
    QVERIFY(!BandwidthReply::decode(reply.constData(), reply.size() - 1));
    QByteArray refusal = reply;
    refusal[3] = 'X';
    const auto decoded = BandwidthReply::decode(refusal.constData(), refusal.size());
    QVERIFY(decoded);
    QVERIFY(!decoded->accepted());
}

void TestBandwidth::report_data()
{
    QTest::addColumn<QVector<quint32>>("upWindows"); // bytes per second
    QTest::addColumn<quint64>("upBytes");
    QTest::addColumn<quint32>("granted");
    QTest::addColumn<QJsonValue>("min");
    QTest::addColumn<QJsonValue>("max");
    QTest::addColumn<QJsonValue>("avg");

    QTest::newRow("windows of 11000000 and 12500000 bytes/s give 88 and 100")
        << QVector<quint32>{11000000, 12500000} << quint64(23500000) << 2u << QJsonValue(88)
        << QJsonValue(100) << QJsonValue(94);
    QTest::newRow("no one-second window reports minimum 0")
        << QVector<quint32>{} << quint64(500000) << 1u << QJsonValue(0) << QJsonValue(0)
        << QJsonValue(4);
    QTest::newRow("granted 0 seconds reports average 0")
        << QVector<quint32>{1000000} << quint64(1000000) << 0u << QJsonValue(8) << QJsonValue(8)
        << QJsonValue(0);
}

void TestBandwidth::report()
{
    QFETCH(QVector<quint32>, upWindows);
    QFETCH(quint64, upBytes);
    QFETCH(quint32, granted);
    QMap<int, PhaseStats> statistics;
    PhaseStats &up = statistics[int(BandwidthPhase::Up)];
    for (quint32 window : upWindows)
        up.addUpstreamSample(window);
    up.upstreamBytes = upBytes;
    up.grantedSeconds = granted;

    const QJsonObject data =
        bandwidthReport(QHostAddress(QStringLiteral("192.0.2.7")), 30, statistics);
    QCOMPARE(data.value(QStringLiteral("destination")).toString(), QStringLiteral("192.0.2.7"));
    QCOMPARE(data.value(QStringLiteral("phase_duration")), QJsonValue(30));
    QTEST(data.value(QStringLiteral("up_upstream_bandwidth_min")), "min");
    QTEST(data.value(QStringLiteral("up_upstream_bandwidth_max")), "max");
    QTEST(data.value(QStringLiteral("up_upstream_bandwidth_avg")), "avg");
    // Phases that saw nothing report 0.
    for (const QString &key : bandwidthKeys.mid(3))
        QCOMPARE(data.value(key), QJsonValue(0));
    QCOMPARE(data.size(), 14);
}

void TestBandwidth::refusalReportsFailureAndZeros()
{
    BandwidthServer server;
    server.setRefusing(true);
    const QHostAddress address = listenOnFreeLoopback(server, Bandwidth::ServerPort);
    QVERIFY(!address.isNull());
    QSignalSpy requests(&server, &BandwidthServer::requestReceived);

    QTest::ignoreMessage(QtDebugMsg, "Server rejected bandwidth request.");
    const auto run = runBandwidth(address, Bandwidth::MaximumRate, 10000);
    QVERIFY(run);
    QVERIFY(!run->success);
    for (const QString &key : bandwidthKeys)
        QCOMPARE(run->data.value(key), QJsonValue(0));
    QCOMPARE(requests.count(), 1);
}

void TestBandwidth::windowRate_data()
{
    QTest::addColumn<quint64>("bytes");
    QTest::addColumn<float>("seconds");
    QTest::addColumn<quint32>("rate");

    constexpr quint32 highest = PhaseStats::NoSample - 1;
    QTest::newRow("12.5 MB in one second") << quint64(12500000) << 1.0f << quint32(12500000);
    QTest::newRow("11 MB over 1.1 s") << quint64(11000000) << 1.1f << quint32(10000000);
    QTest::newRow("nothing in the window") << quint64(0) << 1.0f << quint32(0);
    QTest::newRow("10 GB in one second saturates") << quint64(10000000000) << 1.0f << highest;
    QTest::newRow("a held-up window of every byte there is")
        << std::numeric_limits<quint64>::max() << 1.5f << highest;
    QTest::newRow("1 GB in a tenth of a millisecond") << quint64(1000000000) << 0.0001f << highest;
}

void TestBandwidth::windowRate()
{
    QFETCH(quint64, bytes);
    QFETCH(float, seconds);
    QTEST(PhaseStats::windowRate(bytes, seconds), "rate");
}

void TestBandwidth::rateIsClamped_data()
{
    QTest::addColumn<int>("rate");
    QTest::addColumn<quint32>("requested");
    QTest::newRow("200000000 is lowered to 100000000") << 200000000 << 100000000u;
    QTest::newRow("500 is raised to 1000000") << 500 << 1000000u;
    QTest::newRow("5000000 is kept") << 5000000 << 5000000u;
}

void TestBandwidth::rateIsClamped()
{
    QFETCH(int, rate);
    BandwidthServer server;
    server.setRefusing(true);
    const QHostAddress address = listenOnFreeLoopback(server, Bandwidth::ServerPort);
    QVERIFY(!address.isNull());
    QSignalSpy requests(&server, &BandwidthServer::requestReceived);

    QVERIFY(runBandwidth(address, rate, 10000));
    QCOMPARE(requests.count(), 1);
    QTEST(requests.first().at(0).value<quint32>(), "requested"); // upload first
    QCOMPARE(requests.first().at(1).value<quint32>(), 0u);
    QCOMPARE(requests.first().at(2).value<quint32>(), 30u);
}

void TestBandwidth::threePhasesAgainstServer()
{
    BandwidthServer server;
    server.setGrantedSeconds({2});
    const QHostAddress address = listenOnFreeLoopback(server, Bandwidth::ServerPort);
    QVERIFY(!address.isNull());
    QSignalSpy requests(&server, &BandwidthServer::requestReceived);

    const int rate = 8000000;
    const auto run = runBandwidth(address, rate, 20000);
    QVERIFY(run);
    QVERIFY(run->success);
    QCOMPARE(requests.count(), 3);
    const QVector<QPair<quint32, quint32>> expected = {{rate, 0}, {0, rate}, {rate, rate}};
    for (int i = 0; i < 3; ++i) {
        QCOMPARE(requests.at(i).at(0).value<quint32>(), expected[i].first);
        QCOMPARE(requests.at(i).at(1).value<quint32>(), expected[i].second);
    }
    // Every direction moved data and saw at least one full window.
    for (const QString &key : bandwidthKeys)
        QVERIFY2(run->data.value(key).toDouble() > 0, qPrintable(key));
    // Pacing never sends more than asked for, give or take one tick's rounding.
    QVERIFY(run->data.value(QStringLiteral("up_upstream_bandwidth_avg")).toDouble() <= 8.5);
}

void TestBandwidth::downloadClosedEarlyStartsNextPhase()
{
    // The download is granted a minute but cut after a fifth of a second; the
    // test still ends within seconds, through the simultaneous phase.
    BandwidthServer server;
    server.setGrantedSeconds({1, 60, 1});
    server.setDownloadCutoff(200);
    const QHostAddress address = listenOnFreeLoopback(server, Bandwidth::ServerPort);
    QVERIFY(!address.isNull());
    QSignalSpy requests(&server, &BandwidthServer::requestReceived);

    const auto run = runBandwidth(address, 4000000, 15000);
    QVERIFY(run);
    QVERIFY(run->success);
    QCOMPARE(requests.count(), 3);
    QVERIFY(run->data.value(QStringLiteral("down_downstream_bandwidth_avg")).toDouble() > 0);
    QVERIFY(run->data.value(QStringLiteral("simultaneous_upstream_bandwidth_avg")).toDouble() > 0);
}

void TestBandwidth::grantedZeroSecondsReportsZero()
{
    BandwidthServer server;
    server.setGrantedSeconds({0});
    const QHostAddress address = listenOnFreeLoopback(server, Bandwidth::ServerPort);
    QVERIFY(!address.isNull());

    const auto run = runBandwidth(address, Bandwidth::MaximumRate, 10000);
    QVERIFY(run);
    QVERIFY(run->success);
    for (const QString &key : bandwidthKeys) {
        QVERIFY2(run->data.value(key).isDouble(), qPrintable(key));
        QCOMPARE(run->data.value(key).toDouble(), 0.0);
    }
}

void TestBandwidth::uploadNotGrantedSendsNothing()
{
    BandwidthServer server;
    server.setGrantedSeconds({1});
    server.setUploadsGranted(false);
    const QHostAddress address = listenOnFreeLoopback(server, Bandwidth::ServerPort);
    QVERIFY(!address.isNull());
    QSignalSpy sessions(&server, &BandwidthServer::sessionFinished);

    const auto run = runBandwidth(address, Bandwidth::MaximumRate, 10000);
    QVERIFY(run);
    QVERIFY(run->success);
    // Every phase still ran, and not one byte went up.
    QTRY_COMPARE(sessions.count(), 3);
    for (const QList<QVariant> &session : qAsConst(sessions))
        QCOMPARE(session.at(0).value<quint64>(), quint64(0));
    QCOMPARE(run->data.value(QStringLiteral("up_upstream_bandwidth_avg")).toDouble(), 0.0);
    QVERIFY(run->data.value(QStringLiteral("down_downstream_bandwidth_avg")).toDouble() > 0);
}

void TestBandwidth::brokenServerEndsTest_data()
{
    QTest::addColumn<QByteArray>("answer");
    QTest::addColumn<bool>("listening");
    QTest::newRow("nothing listens") << QByteArray() << false;
    QTest::newRow("closes without a reply") << QByteArray() << true;
    QTest::newRow("closes after part of the reply") << QByteArray("ACCE\0\0\0", 7) << true;
}

void TestBandwidth::brokenServerEndsTest()
{
    QFETCH(QByteArray, answer);
    QFETCH(bool, listening);
    QTcpServer server;
    const QHostAddress address = listenOnFreeLoopback(server, Bandwidth::ServerPort);
    QVERIFY(!address.isNull());
    if (!listening)
        server.close();
    connect(&server, &QTcpServer::newConnection, &server, [&] {
        QTcpSocket *socket = server.nextPendingConnection();
        socket->write(answer);
        socket->disconnectFromHost();
        connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
    });

    // Failures of the server are not the probe's: the run counts as done.
    const auto run = runBandwidth(address, Bandwidth::MaximumRate, 10000);
    QVERIFY(run);
    QVERIFY(run->success);
    for (const QString &key : bandwidthKeys)
        QCOMPARE(run->data.value(key), QJsonValue(0));
}

QTEST_GUILESS_MAIN(TestBandwidth)
#include "tst_bandwidth.moc"
