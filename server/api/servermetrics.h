#pragma once

#include <array>
#include <atomic>
#include <cstdint>
#include <functional>
#include <string>

namespace Cloud {

struct RequestTarget;

// What the operators watch: requests by route and status class, their
// latency as a histogram, and gauges read when scraped (connected probes,
// result posts waiting for their commit, failed database statements).
// Counting is lock-free: every request passes through here.
class ServerMetrics
{
public:
    enum class Route { Poll, KillSwitch, Result, Acknowledgement, OtherProbe, Operator, Other };
    struct Gauges
    {
        std::function<std::uint64_t()> openConnections;
        std::function<std::uint64_t()> pendingResultWrites;
        std::function<std::uint64_t()> failedResultBatches;
        std::function<std::uint64_t()> failedDatabaseStatements;
    };

    explicit ServerMetrics(Gauges gauges = {});

    static Route routeOf(const RequestTarget *target, bool post);
    void observe(Route route, unsigned status, double seconds);
    // Prometheus's text exposition format.
    std::string render() const;

private:
    static constexpr std::size_t routes = 7;
    static constexpr std::array<double, 12> bounds = {0.001, 0.0025, 0.005, 0.01, 0.025, 0.05,
                                                      0.1,   0.25,   0.5,   1,    2.5,   10};
    struct PerRoute
    {
        std::array<std::atomic<std::uint64_t>, 5> byStatusClass{}; // 1xx .. 5xx
        std::array<std::atomic<std::uint64_t>, bounds.size()> buckets{};
        std::atomic<std::uint64_t> count{0};
        std::atomic<std::uint64_t> sumMicroseconds{0};
    };

    Gauges gauges;
    std::array<PerRoute, routes> perRoute;
};

} // namespace Cloud
