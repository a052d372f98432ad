// How long a report takes on a month of history: the periodic cycle every
// 20 minutes (network information, DNS, traceroute and UDP ping to two
// destinations), a scheduled UDP ping every 5 minutes and a daily in-depth
// round. Prints the median of several runs per form.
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

template <typename F> double medianMs(F &&work, int runs = 7)
{
    QVector<double> times;
    for (int i = 0; i < runs; ++i) {
        QElapsedTimer timer;
        timer.start();
        work();
        times << timer.nsecsElapsed() / 1e6;
    }
    std::sort(times.begin(), times.end());
    return times.at(runs / 2);
}
} // namespace

int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    QTemporaryDir dir;
    const QString path = dir.filePath("month.sqlite");
    const QDateTime now = QDateTime::currentDateTimeUtc();
    const QVector<HistoryRecord> records = month(now);
    // One transaction-free insert per row is how the probe writes; a month
    // built that way takes a while, so the fixture is written once.
    QElapsedTimer build;
    build.start();
    if (!Fixture::write(path, records)) {
        std::fprintf(stderr, "cannot write %s\n", qPrintable(path));
        return 1;
    }
    std::printf("history: %d rows, %.1f MB, written in %.1f s (%.2f ms per row)\n",
                int(records.size()), QFileInfo(path).size() / 1e6, build.elapsed() / 1000.0,
                double(build.elapsed()) / records.size());

    for (const int days : {7, 30}) {
        const QDateTime since = now.addDays(-days);
        auto report = [&] {
            HistoryReader reader(path);
            reader.open();
            return buildReport(reader, path, since, now);
        };
        const double readMs = medianMs([&] { report(); });
        const double terminalMs = medianMs([&] { terminalReport(report(), false); });
        const double jsonMs = medianMs([&] { QJsonDocument(jsonReport(report())).toJson(); });
        const double htmlMs = medianMs([&] { htmlReport(report()); });
        std::printf("--since %dd: read and judge %.1f ms; with terminal text %.1f ms, JSON %.1f "
                    "ms, HTML %.1f ms (median of 7)\n",
                    days, readMs, terminalMs, jsonMs, htmlMs);
    }
    return 0;
}
