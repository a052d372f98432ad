// CPU time and peak thread count of the probe during one ICMP ping and one
// traceroute with the engine's own parameters, in a lab of three routers.
// Not a test: run it by hand (as root) and read the table it prints.
//
//   build/bin/icmp_benchmark

#include "labnetwork.h"
#include "nettests/icmp/echoworker.h"
#include "nettests/icmpping/winapiservice.h"
#include "nettests/traceroute/winapiservice.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QTextStream>

#include <atomic>
#include <cstdio>
#include <thread>

#include <sys/resource.h>

namespace {

double cpuSeconds()
{
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return double(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
           double(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
}

int threadCount()
{
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly))
        return 0;
    for (const QByteArray &line : status.readAll().split('\n'))
        if (line.startsWith("Threads:"))
            return line.mid(8).trimmed().toInt();
    return 0;
}

// Samples the process's thread count every 2 ms while it lives.
class ThreadSampler
{
public:
    ThreadSampler()
        : sampler([this] {
              while (!stop) {
                  const int now = threadCount();
                  if (now > peak)
                      peak = now;
                  std::this_thread::sleep_for(std::chrono::milliseconds(2));
              }
          })
    {
    }
    ~ThreadSampler()
    {
        stop = true;
        sampler.join();
    }
    std::atomic<int> peak{0};

private:
    std::atomic<bool> stop{false};
    std::thread sampler;
};

template <typename Start, typename Signal, typename Service>
void measure(const char *what, Service *service, Signal signal, Start start)
{
    QEventLoop loop;
    QObject::connect(service, signal, &loop, &QEventLoop::quit);
    ICMP::EchoWorker::resetPeakCount();
    const int before = threadCount();
    const double cpuBefore = cpuSeconds();
    QElapsedTimer wall;
    wall.start();
    int peakThreads = 0;
    {
        ThreadSampler sampler;
        start();
        loop.exec();
        peakThreads = sampler.peak - 1; // less the sampler itself
    }
    std::printf("%-34s %8.1f s %10.3f s %8d %8d %10d\n", what, double(wall.elapsed()) / 1000.0,
                cpuSeconds() - cpuBefore, before, peakThreads, ICMP::EchoWorker::peakCount());
    // Let every echo thread end before the next run.
    while (ICMP::EchoWorker::activeCount() > 0)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
    QCoreApplication::processEvents();
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    if (!LabNetwork::available()) {
        std::fprintf(stderr, "needs root and network namespaces\n");
        return 1;
    }
    LabNetwork lab(QStringLiteral("qicmpb"), {3, true});
    if (!lab.up() ||
        !lab.run(QStringLiteral("r1"),
                 {QStringLiteral("ip"), QStringLiteral("route"), QStringLiteral("add"),
                  QStringLiteral("blackhole"), QStringLiteral("198.18.9.9")}) ||
        !lab.run(QStringLiteral("r3"), {QStringLiteral("sysctl"), QStringLiteral("-qw"),
                                        QStringLiteral("net.ipv4.icmp_ratelimit=0")}) ||
        !lab.enter(QStringLiteral("probe"))) {
        std::fprintf(stderr, "lab failed\n");
        return 1;
    }
    qSetMessagePattern(QString());
    qInstallMessageHandler([](QtMsgType type, const QMessageLogContext &, const QString &text) {
        if (type != QtDebugMsg || qEnvironmentVariableIsSet("BENCH_DEBUG"))
            std::fprintf(stderr, "%s\n", qPrintable(text));
    });

    const QHostAddress server = LabNetwork::serverAddress();
    const QHostAddress silent(QStringLiteral("198.18.9.9"));
    ICMPPing::WinAPIService ping;
    Traceroute::WinAPIService traceroute;

    std::printf("%-34s %10s %12s %8s %8s %10s\n", "run (engine parameters)", "wall", "CPU",
                "threads", "peak", "echoes");
    measure("ICMP ping, 150 answered", &ping, &ICMPPing::IService::pingFinished,
            [&] { ping.ping(QUuid::createUuid(), server, 1); });
    measure("ICMP ping, 150 lost", &ping, &ICMPPing::IService::pingFinished,
            [&] { ping.ping(QUuid::createUuid(), silent, 2); });
    measure("traceroute, 3 routers + server", &traceroute,
            &Traceroute::IService::tracerouteFinished,
            [&] { traceroute.traceHost(QUuid::createUuid(), server, 30); });
    measure("traceroute, nothing answers", &traceroute, &Traceroute::IService::tracerouteFinished,
            [&] { traceroute.traceHost(QUuid::createUuid(), silent, 30); });
    return 0;
}
