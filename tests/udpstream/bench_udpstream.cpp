// Probe CPU use during a 25-channel stream against the standalone test
// server. Prints the figure; the goal is below 10 % of one core.
#include "nettests/udpstream/udpstream.h"

#include "common/spareloopback.h"

#include <QProcess>
#include <QRandomGenerator>
#include <QSignalSpy>
#include <QUdpSocket>
#include <QtTest>

#include <time.h>

namespace {

// Counts the threads of this process together. The server runs as a process of its own and stays
// out of the figure.
double processCpuSeconds()
{
    timespec now{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &now);
    return double(now.tv_sec) + double(now.tv_nsec) / 1e9;
}

// The trial socket closes as the lambda returns, leaving the stream port on the address free for
// the server program.
QHostAddress spareLoopbackAddress()
{
    return listenOnSpareLoopback([](const QHostAddress &address) {
        QUdpSocket probe;
        return probe.bind(address, UdpStream::serverPort);
    });
}

} // namespace

class BenchUdpStream : public QObject
{
    Q_OBJECT

private slots:
    void cpuUseWith25Channels();
};

void BenchUdpStream::cpuUseWith25Channels()
{
    // Lets QSignalSpy record the signal's uint16_t argument.
    qRegisterMetaType<uint16_t>("uint16_t");
    const QHostAddress address = spareLoopbackAddress();
    QVERIFY(!address.isNull());

    QProcess server;
    server.setProgram(QStringLiteral(QOVA_BINARY_DIR "/bin/qova-test-server"));
    server.setArguments({"--bind", address.toString(), "--sip-port", "0"});
    // Passes the server's errors through to the console but keeps its standard output readable for
    // the wait below.
    server.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    server.start();
    QVERIFY(server.waitForStarted());
    QVERIFY(server.waitForReadyRead(10000)); // its "listening" line

    UdpStream test(QUuid::createUuid(), address, 1, UdpStream::maximumChannels);
    QSignalSpy finished(&test, &UdpStream::udpStreamFinished);
    QElapsedTimer wall;
    wall.start();
    // Taken once the server is up, so launching it is not charged to the stream.
    const double cpuBefore = processCpuSeconds();
    QVERIFY(test.start());
    // Kept for later instead of verified here, because a failure would return before the server is
    // stopped.
    const bool ended = finished.wait(UdpStream::finishTimeoutMs + 10000);
    const double cpu = processCpuSeconds() - cpuBefore;
    const double seconds = double(wall.nsecsElapsed()) / 1e9;

    server.terminate();
    if (!server.waitForFinished(5000)) {
        server.kill();
        server.waitForFinished(5000);
    }
    QVERIFY(ended);
    const QJsonObject data = finished.at(0).at(2).toJsonObject();
    // Lost packets would mean less work done, so the CPU figure counts only for a stream without
    // loss.
    QCOMPARE(data.value("downstream_packet_loss_ratio").toDouble(), 0.0);
    QCOMPARE(data.value("upstream_packet_loss_ratio").toDouble(), 0.0);
    // For example, 1 s of CPU in 20 s prints as 5.0 %.
    qInfo("25 channels: %.2f s CPU in %.2f s, %.1f %% of one core", cpu, seconds,
          100.0 * cpu / seconds);
}

QTEST_GUILESS_MAIN(BenchUdpStream)
#include "bench_udpstream.moc"
