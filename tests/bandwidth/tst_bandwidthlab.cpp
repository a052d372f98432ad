#include "labnetwork.h"
#include "nettests/bandwidth/bandwidth.h"

#include <QJsonDocument>
#include <QtTest>

#include <optional>

// The bandwidth test across a real router, against the standalone server on
// the server host: through a link shaped to 20 Mbit/s it measures what iperf3
// measures on the same link, and without shaping its upload keeps the rate it
// asked for.
class TestBandwidthLab : public QObject
{
    Q_OBJECT

private slots:
    void shapedLinkAgreesWithIperf();
    void unshapedUploadKeepsRequestedRate();

private:
    bool startServers(LabNetwork &lab, int grantedSeconds);
    std::optional<QJsonObject> runBandwidth(int timeout);
    double iperf(LabNetwork &lab, bool reverse);
};

namespace {

const QString Server = QStringLiteral("server");
const QString Probe = QStringLiteral("probe");
const QString Router = QStringLiteral("r1");

// tbf counts whole Ethernet frames: 1448 payload bytes travel in 1514.
constexpr double ShapedRate = 20.0;
constexpr double ShapedGoodput = ShapedRate * 1448 / 1514;

double value(const QJsonObject &data, const char *key)
{
    return data.value(QLatin1String(key)).toDouble();
}

} // namespace

bool TestBandwidthLab::startServers(LabNetwork &lab, int grantedSeconds)
{
    lab.start(Server, QStringLiteral(QOVA_BINARY_DIR "/bin/qova-test-server"),
              {QStringLiteral("--bind"), LabNetwork::serverAddress().toString(),
               QStringLiteral("--bandwidth-seconds"), QString::number(grantedSeconds)});
    lab.start(Server, QStringLiteral("iperf3"),
              {QStringLiteral("-s"), QStringLiteral("-B"), LabNetwork::serverAddress().toString()});
    for (int attempt = 0; attempt < 100; ++attempt) {
        QByteArray listening;
        lab.run(Server, {QStringLiteral("ss"), QStringLiteral("-Hltn")}, &listening);
        if (listening.contains(":5970") && listening.contains(":5201"))
            return true;
        QTest::qWait(100);
    }
    return false;
}

std::optional<QJsonObject> TestBandwidthLab::runBandwidth(int timeout)
{
    Bandwidth test(QUuid::createUuid(), LabNetwork::serverAddress(), Bandwidth::MaximumRate);
    QSignalSpy finished(&test, &Bandwidth::bandwidthFinished);
    test.start();
    if (!finished.wait(timeout) || !finished.first().at(2).toBool())
        return std::nullopt;
    const QJsonObject data = finished.first().at(1).toJsonObject();
    qInfo().noquote() << "bandwidth:" << QJsonDocument(data).toJson(QJsonDocument::Compact);
    return data;
}

// Payload megabits per second that iperf3 carried over five seconds.
double TestBandwidthLab::iperf(LabNetwork &lab, bool reverse)
{
    QStringList command{
        QStringLiteral("iperf3"), QStringLiteral("-c"), LabNetwork::serverAddress().toString(),
        QStringLiteral("-t"),     QStringLiteral("5"),  QStringLiteral("-J")};
    if (reverse)
        command << QStringLiteral("-R");
    QByteArray output;
    if (!lab.run(Probe, command, &output))
        return -1;
    const QJsonObject end = QJsonDocument::fromJson(output).object().value("end").toObject();
    const double megabits =
        end.value("sum_received").toObject().value("bits_per_second").toDouble() / 1e6;
    qInfo() << "iperf3" << (reverse ? "download" : "upload") << megabits << "Mbit/s";
    return megabits;
}

void TestBandwidthLab::shapedLinkAgreesWithIperf()
{
    if (!LabNetwork::available())
        QSKIP("the namespace lab needs root");
    LabNetwork lab(QStringLiteral("qbw"));
    QVERIFY(lab.up());
    for (const QString &device : {QStringLiteral("wan"), QStringLiteral("lan")}) {
        QVERIFY(lab.run(
            Router, {QStringLiteral("tc"), QStringLiteral("qdisc"), QStringLiteral("add"),
                     QStringLiteral("dev"), device, QStringLiteral("root"), QStringLiteral("tbf"),
                     QStringLiteral("rate"), QStringLiteral("20mbit"), QStringLiteral("burst"),
                     QStringLiteral("32kbit"), QStringLiteral("latency"), QStringLiteral("50ms")}));
    }
    // Long enough phases that what still sits in the send buffer at the end
    // counts for little.
    const int seconds = 8;
    QVERIFY(startServers(lab, seconds));
    QVERIFY(lab.enter(Probe));

    const auto data = runBandwidth(3 * seconds * 1000 + 15000);
    QVERIFY(data);
    const double iperfUp = iperf(lab, false);
    const double iperfDown = iperf(lab, true);

    for (const char *key :
         {"up_upstream_bandwidth_avg", "down_downstream_bandwidth_avg",
          "simultaneous_upstream_bandwidth_avg", "simultaneous_downstream_bandwidth_avg"}) {
        QVERIFY2(qAbs(value(*data, key) - ShapedGoodput) <= 0.1 * ShapedGoodput,
                 qPrintable(QStringLiteral("%1 %2").arg(key).arg(value(*data, key))));
    }
    const double up = value(*data, "up_upstream_bandwidth_avg");
    const double down = value(*data, "down_downstream_bandwidth_avg");
    QVERIFY2(qAbs(iperfUp - up) <= 0.1 * up, qPrintable(QString::number(iperfUp)));
    QVERIFY2(qAbs(iperfDown - down) <= 0.1 * down, qPrintable(QString::number(iperfDown)));
}

void TestBandwidthLab::unshapedUploadKeepsRequestedRate()
{
    if (!LabNetwork::available())
        QSKIP("the namespace lab needs root");
    LabNetwork lab(QStringLiteral("qbw"));
    QVERIFY(lab.up());
    const int seconds = 3;
    QVERIFY(startServers(lab, seconds));
    QVERIFY(lab.enter(Probe));

    // The send buffer is fixed and a tick never makes up for a full one, so a
    // receiver starved of CPU on a busy machine costs rate; one more run
    // tells a stall from slow pacing.
    const double requested = Bandwidth::MaximumRate / 1e6;
    double up = 0;
    for (int attempt = 0; attempt < 2 && qAbs(up - requested) > 0.05 * requested; ++attempt) {
        const auto data = runBandwidth(3 * seconds * 1000 + 15000);
        QVERIFY(data);
        up = value(*data, "up_upstream_bandwidth_avg");
    }
    QVERIFY2(qAbs(up - requested) <= 0.05 * requested, qPrintable(QString::number(up)));
}

QTEST_GUILESS_MAIN(TestBandwidthLab)
#include "tst_bandwidthlab.moc"
