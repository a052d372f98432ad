#pragma once

#include <cstdint>

namespace Swarm {

// One reading of a process's CPU time and resident memory from /proc.
class ProcessUsage
{
public:
    // pid 0 reads this process.
    static ProcessUsage read(int pid);

    bool valid = false;
    double cpuSeconds = 0;
    std::uint64_t residentBytes = 0;
};

} // namespace Swarm
