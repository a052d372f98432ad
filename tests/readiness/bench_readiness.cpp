// How long a report takes on a month of history: the periodic cycle every
// 20 minutes (network information, DNS, traceroute and UDP ping to two
// destinations), a scheduled UDP ping every 5 minutes and a daily in-depth
// round. Prints the median of several runs per form, as wall-clock time and
// as the process's CPU time (which a machine busy with other work does not
// inflate).
//
//   bench_readiness [HISTORY]   (reuses HISTORY when it exists, else builds it there)
#include "historyfixture.h"
#include "readiness/historyreader.h"
#include "readiness/htmlreport.h"
#include "readiness/jsonreport.h"
#include "readiness/report.h"
#include "readiness/terminalreport.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QJsonDocument>
#include <QTemporaryDir>
#include <algorithm>
#include <cstdio>
#include <ctime>

using namespace Readiness;

namespace {
QJsonObject traceroute()
{
    QJsonArray hops;
    for (int hop = 1; hop <= 12; ++hop)
        hops.append(QJsonObject{{"hop", hop},
                                {"ip", QStringLiteral("198.18.%1.1").arg(hop)},
                                {"rtt", QJsonArray{1.2 * hop, 1.3 * hop, 1.1 * hop}}});
    return {{"destination", "198.18.2.2"}, {"hops", hops}};
}

QVector<HistoryRecord> month(const QDateTime &now)
{
    QVector<HistoryRecord> records;
    const QDateTime start = now.addDays(-30);
    for (QDateTime t = start; t < now; t = t.addSecs(300)) {
        const qint64 minute = start.secsTo(t) / 60;
        const double wobble = double(minute % 17) / 17.0;
        records << Fixture::record("udpping", t, Fixture::udpPing(0.004 * wobble, 18 + 6 * wobble));
        if (minute % 20 == 0) {
            records << Fixture::record("netinfo", t, {{"local_ip", "198.18.1.2"}})
                    << Fixture::record("dns", t, Fixture::dns("SUCCESS", {"SUCCESS"}));
            for (int destination = 0; destination < 2; ++destination)
                records << Fixture::record("traceroute", t, traceroute())
                        << Fixture::record("udpping", t, Fixture::udpPing(0, 20 + destination));
        }
        if (minute % 1440 == 0) {
            for (const auto &r : Fixture::healthyLine(t.addSecs(3600)))
                records << r;
            records << Fixture::record("udpstream", t, Fixture::udpStream(2, 0, 3, 0.001));
        }
    }
    return records;
}

struct Timing
{
    double wallMs;
    double cpuMs;
};

template <typename F> Timing median(F &&work, int runs = 7)
{
    QVector<double> wall;
    QVector<double> cpu;
    for (int i = 0; i < runs; ++i) {
        QElapsedTimer timer;
        const std::clock_t cpuStart = std::clock();
        timer.start();
        work();
        wall << timer.nsecsElapsed() / 1e6;
        cpu << double(std::clock() - cpuStart) * 1000.0 / CLOCKS_PER_SEC;
    }
    std::sort(wall.begin(), wall.end());
    std::sort(cpu.begin(), cpu.end());
    return {wall.at(runs / 2), cpu.at(runs / 2)};
}
} // namespace

int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    QTemporaryDir dir;
    const QString path = argc > 1 ? QString::fromLocal8Bit(argv[1]) : dir.filePath("month.sqlite");
    QDateTime now = QDateTime::currentDateTimeUtc();
    if (QFile::exists(path)) {
        HistoryReader reader(path);
        reader.open();
        // The newest row of the stored month stands for "now".
        QDateTime newest;
        const LatestResults stored = reader.latest(now.addYears(1));
        for (const HistoryRecord &r : stored.byType)
            newest = !newest.isValid() || r.time > newest ? r.time : newest;
        if (newest.isValid())
            now = newest;
        std::printf("history: %s, %d rows\n", qPrintable(path),
                    reader.count(now.addDays(-31), now));
    } else {
        const QVector<HistoryRecord> records = month(now);
        // One insert per row, as the probe writes.
        QElapsedTimer build;
        build.start();
        if (!Fixture::write(path, records)) {
            std::fprintf(stderr, "cannot write %s\n", qPrintable(path));
            return 1;
        }
        std::printf("history: %d rows, %.1f MB, written in %.1f s (%.2f ms per row)\n",
                    int(records.size()), QFileInfo(path).size() / 1e6, build.elapsed() / 1000.0,
                    double(build.elapsed()) / records.size());
    }

    for (const int days : {7, 30}) {
        const QDateTime since = now.addDays(-days);
        auto report = [&] {
            HistoryReader reader(path);
            reader.open();
            return buildReport(reader, path, since, now);
        };
        const Timing read = median([&] { report(); });
        const Timing terminal = median([&] { terminalReport(report(), false); });
        const Timing json = median([&] { QJsonDocument(jsonReport(report())).toJson(); });
        const Timing html = median([&] { htmlReport(report()); });
        std::printf("--since %dd, median of 7, wall / CPU ms: read and judge %.1f / %.1f; with "
                    "terminal text %.1f / %.1f; JSON %.1f / %.1f; HTML %.1f / %.1f\n",
                    days, read.wallMs, read.cpuMs, terminal.wallMs, terminal.cpuMs, json.wallMs,
                    json.cpuMs, html.wallMs, html.cpuMs);
    }
    return 0;
}
