// Rows of a hostile history (any type, destination, origin and document a
// writer of the file could plant) through the verdicts and into the
// terminal and HTML reports, as qova-readiness and the window print them.
#include "fuzzinput.h"
#include "readiness/htmlreport.h"
#include "readiness/report.h"
#include "readiness/svgchart.h"
#include "readiness/terminalreport.h"
#include "readiness/verdicts.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

namespace {
const char *const types[] = {"udpping",          "icmpping", "udpstream",
                             "bandwidth",        "sipalg",   "natbindingtimeout",
                             "natbindingstress", "dns",      "traceroute"};
// The figures the verdicts and charts read, so that the fuzzer reaches them
// without having to guess their names.
const char *const keys[] = {"loss_ratio",
                            "rtt_avg",
                            "rtt_max",
                            "rtt_stddev",
                            "received_count",
                            "transmitted_count",
                            "upstream_jitter",
                            "downstream_jitter",
                            "upstream_packet_loss_ratio",
                            "downstream_packet_loss_ratio",
                            "up_upstream_bandwidth_avg",
                            "down_downstream_bandwidth_avg",
                            "up_upstream_bandwidth_max",
                            "down_downstream_bandwidth_min",
                            "nat_binding_timeout",
                            "nat_bindings_confirmed",
                            "nat_bindings_tested",
                            "invite_altered",
                            "ok_altered",
                            "received_invite",
                            "received_200OK",
                            "a_lookup_name",
                            "a_lookup_status",
                            "a_lookups",
                            "srv_lookup_name",
                            "srv_lookup_status",
                            "nameserver"};

QString text(FuzzInput &input)
{
    return QString::fromUtf8(input.take(input.byte() % 48));
}

QJsonValue value(FuzzInput &input, int depth)
{
    switch (input.byte() % 7) {
    case 0:
        return double(qint32(input.u32()));
    case 1:
        return double(input.u32()) / double(1 + input.u16());
    case 2: {
        // Extremes: infinities and NaN are stored as null; huge and tiny
        // numbers stay.
        const double extremes[] = {1e308, -1e308, 5e-324, 0.0, 1.0, -1.0, 100.0, 32.0};
        return extremes[input.byte() % 8];
    }
    case 3:
        return input.byte() % 2 == 0;
    case 4:
        return text(input);
    case 5: {
        QJsonArray array;
        for (int n = input.byte() % 4; n > 0 && depth < 3; --n) {
            QJsonObject lookup;
            lookup.insert(QLatin1String(keys[input.byte() % std::size(keys)]),
                          value(input, depth + 1));
            array.append(lookup);
        }
        return array;
    }
    default:
        return QJsonValue();
    }
}

QJsonObject document(FuzzInput &input)
{
    // Either a document as the fuzzer writes it, or figures it picks.
    if (input.byte() % 4 == 0) {
        const QJsonDocument parsed = QJsonDocument::fromJson(input.take(input.u16() % 512));
        if (parsed.isObject())
            return parsed.object();
    }
    QJsonObject object;
    for (int n = input.byte() % 12; n > 0; --n)
        object.insert(QLatin1String(keys[input.byte() % std::size(keys)]), value(input, 0));
    return object;
}

void check(bool condition)
{
    if (!condition)
        __builtin_trap();
}
} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    FuzzInput input(data, size);
    const QDateTime now = QDateTime(QDate(2026, 12, 1), QTime(12, 0), Qt::UTC);
    Readiness::Report report;
    report.generated = now;
    report.since = now.addDays(-7);
    report.latest.now = now;
    Readiness::Chart chart{QStringLiteral("UDP ping loss"), QStringLiteral("%"), {}};
    chart.series.append({QStringLiteral("loss"), QStringLiteral("#c0392b"), {}});
    chart.series.append({QStringLiteral("max"),
                         QStringLiteral("#e67e22"),
                         {},
                         true,
                         Readiness::ChartSeries::Marker::Square});
    for (int n = 0; n < 16 && !input.atEnd(); ++n) {
        Readiness::HistoryRecord record;
        const quint8 pick = input.byte();
        record.type = pick < 240 ? QLatin1String(types[pick % std::size(types)]) : text(input);
        // Up to nine days back, or a little in the future (a skewed clock).
        record.time = now.addSecs(qint64(input.u32() % (9 * 86400)) - 3600);
        record.destination = text(input);
        record.origin = text(input);
        record.document = document(input);
        if (record.time <= now) {
            if (record.time >= now.addDays(-7))
                report.latest.recent[record.type].append(record);
            if (!report.latest.byType.contains(record.type) ||
                report.latest.byType.value(record.type).time < record.time)
                report.latest.byType.insert(record.type, record);
        }
        const QJsonValue figure = record.document.value(QStringLiteral("loss_ratio"));
        if (figure.isDouble())
            chart.series[n % 2].points.append({record.time, figure.toDouble()});
    }
    // The reader hands the week's runs newest first.
    for (auto &runs : report.latest.recent)
        std::sort(runs.begin(), runs.end(),
                  [](const auto &a, const auto &b) { return a.time > b.time; });
    for (auto &series : chart.series)
        std::sort(series.points.begin(), series.points.end(),
                  [](const auto &a, const auto &b) { return a.time < b.time; });
    report.verdicts = Readiness::allVerdicts(report.latest);
    report.charts = {chart};
    report.results = int(input.u16());

    // The terminal form carries no control character but its line breaks.
    const QString terminal = Readiness::terminalReport(report, false);
    for (const QChar c : terminal) {
        const ushort u = c.unicode();
        check(u == '\n' || (u >= 0x20 && !(u >= 0x7f && u <= 0x9f) && u != 0x2028 && u != 0x2029));
    }
    (void)Readiness::terminalReport(report, true);

    // In the page every outside text is escaped: the page never holds a
    // script, whatever the rows say.
    const QString html = Readiness::htmlReport(report);
    check(!html.contains(QLatin1String("<script"), Qt::CaseInsensitive));
    check(html.count(QLatin1String("<svg ")) == 1);
    return 0;
}
