#include "api/servermetrics.h"

#include "api/requesttarget.h"
#include "domain/testcatalogue.h"

#include <algorithm>
#include <cstdarg>
#include <cstdio>

namespace Cloud {

namespace {

const char *const routeNames[] = {"poll",        "killswitch", "result", "acknowledgement",
                                  "probe_other", "operator",   "other"};

void line(std::string &out, const char *format, ...) __attribute__((format(printf, 2, 3)));
void line(std::string &out, const char *format, ...)
{
    char text[256];
    va_list arguments;
    va_start(arguments, format);
    const int length = std::vsnprintf(text, sizeof text, format, arguments);
    va_end(arguments);
    if (length > 0)
        out.append(text, std::min<std::size_t>(std::size_t(length), sizeof text - 1));
}

} // namespace

constexpr std::array<double, 12> ServerMetrics::bounds;

ServerMetrics::ServerMetrics(Gauges gauges) : gauges(std::move(gauges)) {}

ServerMetrics::Route ServerMetrics::routeOf(const RequestTarget *target, bool post)
{
    if (!target || target->segments.isEmpty())
        return Route::Other;
    const QStringList &s = target->segments;
    if (s.first() == QLatin1String("zlkkillswitch"))
        return Route::KillSwitch;
    if (s.first() == QLatin1String("api"))
        return Route::Operator;
    if (s.first() != QLatin1String("zezavive"))
        return Route::Other;
    if (target->is({"zezavive", "v2", "probes", "*", "requests"}))
        return Route::Poll;
    if (target->is({"zezavive", "v2", "probes", "*", "requests", "*", "execution-state"}))
        return Route::Acknowledgement;
    if (post && s.size() == 2 && TestCatalogue::isResultName(s[1]))
        return Route::Result;
    return Route::OtherProbe;
}

void ServerMetrics::observe(Route route, unsigned status, double seconds)
{
    PerRoute &counters = perRoute[static_cast<std::size_t>(route)];
    const std::size_t statusClass = status >= 100 && status < 600 ? status / 100 - 1 : 4;
    counters.byStatusClass[statusClass].fetch_add(1, std::memory_order_relaxed);
    for (std::size_t b = 0; b < bounds.size(); ++b)
        if (seconds <= bounds[b])
            counters.buckets[b].fetch_add(1, std::memory_order_relaxed);
    counters.count.fetch_add(1, std::memory_order_relaxed);
    counters.sumMicroseconds.fetch_add(static_cast<std::uint64_t>(seconds * 1e6),
                                       std::memory_order_relaxed);
}

std::string ServerMetrics::render() const
{
    std::string out;
    out += "# HELP qova_cloud_requests_total Requests answered, by route and status class.\n"
           "# TYPE qova_cloud_requests_total counter\n";
    for (std::size_t r = 0; r < routes; ++r)
        for (std::size_t c = 0; c < 5; ++c)
            line(out, "qova_cloud_requests_total{route=\"%s\",code=\"%zuxx\"} %llu\n",
                 routeNames[r], c + 1,
                 static_cast<unsigned long long>(perRoute[r].byStatusClass[c].load()));
    out += "# HELP qova_cloud_request_duration_seconds Time from a whole request read to its "
           "answer.\n# TYPE qova_cloud_request_duration_seconds histogram\n";
    for (std::size_t r = 0; r < routes; ++r) {
        const PerRoute &counters = perRoute[r];
        for (std::size_t b = 0; b < bounds.size(); ++b)
            line(out, "qova_cloud_request_duration_seconds_bucket{route=\"%s\",le=\"%g\"} %llu\n",
                 routeNames[r], bounds[b],
                 static_cast<unsigned long long>(counters.buckets[b].load()));
        const auto count = static_cast<unsigned long long>(counters.count.load());
        line(out, "qova_cloud_request_duration_seconds_bucket{route=\"%s\",le=\"+Inf\"} %llu\n",
             routeNames[r], count);
        line(out, "qova_cloud_request_duration_seconds_sum{route=\"%s\"} %.6f\n", routeNames[r],
             double(counters.sumMicroseconds.load()) / 1e6);
        line(out, "qova_cloud_request_duration_seconds_count{route=\"%s\"} %llu\n", routeNames[r],
             count);
    }
    const auto gauge = [&](const char *name, const char *type, const char *help,
                           const std::function<std::uint64_t()> &read) {
        if (!read)
            return;
        line(out, "# HELP %s %s\n# TYPE %s %s\n%s %llu\n", name, help, name, type, name,
             static_cast<unsigned long long>(read()));
    };
    gauge("qova_cloud_open_connections", "gauge",
          "Open connections of the HTTPS front: the connected probes and operators.",
          gauges.openConnections);
    gauge("qova_cloud_pending_result_writes", "gauge",
          "Result posts queued for the writer, not yet committed.", gauges.pendingResultWrites);
    gauge("qova_cloud_failed_result_batches_total", "counter",
          "Result batches the database did not commit.", gauges.failedResultBatches);
    gauge("qova_cloud_database_errors_total", "counter",
          "Database statements that could not be prepared or run.",
          gauges.failedDatabaseStatements);
    return out;
}

} // namespace Cloud
