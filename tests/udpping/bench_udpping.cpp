// How evenly one UDP ping's probes leave, measured where it counts: at the
// echo server, which runs on a thread of its own. Prints the spacing of the
// arrivals (mean and standard deviation, target 20 ms) and the CPU time the
// probe's thread spent on the whole ping.
#include "nettests/udpping/udpping.h"
#include "udpecho/udpechoserver.h"

#include <QCoreApplication>
#include <QEventLoop>
#include <QThread>

#include <cmath>
#include <cstdio>
#include <ctime>

namespace {
// The thread clock leaves out the echo server's thread, so only a difference between two calls on
// the same thread means anything.
double threadCpuMs()
{
    timespec now{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return double(now.tv_sec) * 1000 + double(now.tv_nsec) / 1e6;
}
} // namespace

int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    // An argument that is no number reads as 0 and is raised to 1; 50 is cut to 20.
    const int runs = argc > 1 ? qBound(1, atoi(argv[1]), 20) : 3;

    for (int run = 0; run < runs; ++run) {
        QThread serverThread;
        auto *server = new UdpEchoServer;
        server->moveToThread(&serverThread);
        serverThread.start();
        bool listening = false;
        // The call runs on the server's own thread. Blocking until it returns keeps the captured
        // local alive and has its value ready for the check below.
        QMetaObject::invokeMethod(
            server, [&] { listening = server->listen(QHostAddress::LocalHost, 0); },
            Qt::BlockingQueuedConnection);
        if (!listening)
            return 1;

        UDPPing ping(QUuid::createUuid(), QHostAddress::LocalHost, server->port(), 250, 20,
                     uint16_t(run + 1), 5000);
        QEventLoop loop;
        QJsonObject data;
        QObject::connect(&ping, &UDPPing::udpPingFinished, &loop,
                         [&](QUuid, uint16_t, QJsonObject result) {
                             data = result;
                             loop.quit();
                         });
        const double cpuBefore = threadCpuMs();
        ping.start();
        loop.exec();
        const double cpuMs = threadCpuMs() - cpuBefore;

        QList<qint64> arrivals;
        QMetaObject::invokeMethod(
            server, [&] { arrivals = server->arrivals(); }, Qt::BlockingQueuedConnection);
        QMetaObject::invokeMethod(server, &QObject::deleteLater);
        serverThread.quit();
        // A QThread must not be destroyed while it still runs, and serverThread goes out of scope
        // with each run.
        serverThread.wait();

        double sum = 0, sumSquares = 0;
        // One gap fewer than arrivals. With no arrivals this is -1, which the guards below turn
        // into zeros.
        const int gaps = arrivals.size() - 1;
        for (int i = 1; i < arrivals.size(); ++i) {
            // Nanoseconds to milliseconds.
            const double gap = double(arrivals[i] - arrivals[i - 1]) / 1e6;
            sum += gap;
            sumSquares += gap * gap;
        }
        const double mean = gaps > 0 ? sum / gaps : 0;
        // Sample deviation from the running sums. Gaps of 19 and 21 ms give squares of 802, less 2
        // * 20 * 20 = 800, over 1: the root of 2, about 1.414 ms.
        const double stddev =
            gaps > 1 ? std::sqrt((sumSquares - gaps * mean * mean) / (gaps - 1)) : 0;
        std::printf("run %d: %d probes at the server, spacing mean %.3f ms, stddev %.3f ms; "
                    "received %d, probe CPU %.1f ms\n",
                    run + 1, int(arrivals.size()), mean, stddev,
                    data.value(QStringLiteral("received_count")).toInt(), cpuMs);
    }
    return 0;
}
