#include "latencyrecorder.h"

#include <algorithm>
#include <cmath>

namespace Swarm {

const char *endpointName(Endpoint endpoint)
{
    switch (endpoint) {
    case Endpoint::Handshake:
        return "tls-handshake";
    case Endpoint::Poll:
        return "poll";
    case Endpoint::KillSwitch:
        return "kill-switch";
    case Endpoint::Result:
        return "result";
    case Endpoint::Count:
        break;
    }
    return "?";
}

void LatencyRecorder::record(Endpoint endpoint, double milliseconds)
{
    samples[static_cast<std::size_t>(endpoint)].push_back(milliseconds);
}

void LatencyRecorder::fail(const std::string &kind)
{
    ++failures[kind];
}

void LatencyRecorder::restartRequests()
{
    for (Endpoint e : {Endpoint::Poll, Endpoint::KillSwitch, Endpoint::Result})
        samples[static_cast<std::size_t>(e)].clear();
    failures.clear();
}

void LatencyRecorder::restartAll()
{
    for (auto &list : samples)
        list.clear();
    failures.clear();
}

LatencyRecorder::Summary LatencyRecorder::summary(Endpoint endpoint) const
{
    std::vector<double> sorted = samples[static_cast<std::size_t>(endpoint)];
    Summary result;
    result.count = sorted.size();
    if (sorted.empty())
        return result;
    std::sort(sorted.begin(), sorted.end());
    // Nearest rank: the smallest sample that at least that share is at or under.
    const auto rank = [&](double share) {
        const auto index = static_cast<std::size_t>(std::ceil(share * double(sorted.size())));
        return sorted[std::min(sorted.size() - 1, index == 0 ? 0 : index - 1)];
    };
    result.p50 = rank(0.50);
    result.p99 = rank(0.99);
    result.p999 = rank(0.999);
    result.max = sorted.back();
    return result;
}

std::uint64_t LatencyRecorder::errorCount() const
{
    std::uint64_t total = 0;
    for (const auto &entry : failures)
        total += entry.second;
    return total;
}

} // namespace Swarm
