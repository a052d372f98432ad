#include "nettests/bandwidth/bandwidth.h"

#include <QProcess>
#include <QtTest>

#include <sys/resource.h>
#include <unistd.h>

// What a 100 Mbit/s run costs the probe and how well its upload pacing keeps
// the rate: the standalone server runs as a process of its own, so the CPU
// time read here is the probe's alone. Figures are printed, not asserted.
class BenchBandwidth : public QObject
{
    Q_OBJECT

private slots:
    void cpuAndPacingAtFullRate();
};

namespace {

double cpuSeconds()
{
    rusage usage{};
    ::getrusage(RUSAGE_SELF, &usage);
    return double(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
           double(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
}

struct Mark
{
    double wall;
    double cpu;
};

} // namespace

void BenchBandwidth::cpuAndPacingAtFullRate()
{
    const int seconds = 5;
    const QString address = QStringLiteral("127.0.60.%1").arg(2 + ::getpid() % 250);
    QProcess server;
    server.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    server.start(QStringLiteral(QOVA_BINARY_DIR "/bin/qova-test-server"),
                 {QStringLiteral("--bind"), address, QStringLiteral("--bandwidth-seconds"),
                  QString::number(seconds)});
    QVERIFY(server.waitForStarted());
    QByteArray started;
    QTRY_VERIFY((started += server.readAllStandardOutput()).contains("bandwidth: listening"));

    // The server logs each accepted phase: that is where a phase's figures start.
    QElapsedTimer wall;
    wall.start();
    QVector<Mark> marks;
    connect(&server, &QProcess::readyReadStandardOutput, this, [&] {
        const QByteArray lines = server.readAllStandardOutput();
        for (int i = 0; i < lines.count("bit/s for"); ++i)
            marks.append({wall.elapsed() / 1000.0, cpuSeconds()});
    });

    Bandwidth test(QUuid::createUuid(), QHostAddress(address), Bandwidth::MaximumRate);
    QSignalSpy finished(&test, &Bandwidth::bandwidthFinished);
    test.start();
    QVERIFY(finished.wait(3 * seconds * 1000 + 15000));
    marks.append({wall.elapsed() / 1000.0, cpuSeconds()});
    server.terminate();
    server.waitForFinished(3000);

    QCOMPARE(marks.size(), 4);
    const QJsonObject data = finished.first().at(1).toJsonObject();
    const char *names[] = {"upload", "download", "simultaneous"};
    for (int phase = 0; phase < 3; ++phase) {
        const double cpu = marks[phase + 1].cpu - marks[phase].cpu;
        const double span = marks[phase + 1].wall - marks[phase].wall;
        qInfo("%s phase: %.2f s CPU in %.2f s, %.1f %% of one core", names[phase], cpu, span,
              100 * cpu / span);
    }
    const double requested = Bandwidth::MaximumRate / 1e6;
    for (const char *key :
         {"up_upstream_bandwidth_avg", "up_upstream_bandwidth_min", "up_upstream_bandwidth_max",
          "simultaneous_upstream_bandwidth_avg", "down_downstream_bandwidth_avg",
          "simultaneous_downstream_bandwidth_avg"}) {
        const double value = data.value(QLatin1String(key)).toDouble();
        qInfo("%s: %.2f Mbit/s, %.1f %% of the requested %.0f", key, value, 100 * value / requested,
              requested);
    }
}

QTEST_GUILESS_MAIN(BenchBandwidth)
#include "bench_bandwidth.moc"
