#pragma once

#include <array>
#include <cstdint>
#include <map>
#include <string>
#include <vector>

namespace Swarm {

enum class Endpoint { Handshake, Poll, KillSwitch, Result, Count };

const char *endpointName(Endpoint endpoint);

// Latencies per endpoint and failures by kind, for one single-threaded run.
class LatencyRecorder
{
public:
    struct Summary
    {
        std::size_t count = 0;
        double p50 = 0, p99 = 0, p999 = 0, max = 0;
    };

    void record(Endpoint endpoint, double milliseconds);
    void fail(const std::string &kind);
    // Starts the steady-state window: the requests of the start are dropped,
    // the handshakes are kept (they all happen at the start).
    void restartRequests();
    void restartAll();

    Summary summary(Endpoint endpoint) const;
    const std::map<std::string, std::uint64_t> &errors() const { return failures; }
    std::uint64_t errorCount() const;

private:
    std::array<std::vector<double>, static_cast<std::size_t>(Endpoint::Count)> samples;
    std::map<std::string, std::uint64_t> failures;
};

} // namespace Swarm
