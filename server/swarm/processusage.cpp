/*
 * Takes a process's CPU time from /proc's stat file and its resident memory from the status file.
 * The result turns valid only once the memory line is found, so callers test that flag first.
 */
#include "processusage.h"

#include <fstream>
#include <sstream>
#include <string>

#include <unistd.h>

namespace Swarm {

ProcessUsage ProcessUsage::read(int pid)
{
    ProcessUsage usage;
    const std::string folder = pid > 0 ? "/proc/" + std::to_string(pid) : "/proc/self";
    std::ifstream stat(folder + "/stat");
    std::string line;
    if (!std::getline(stat, line))
        return usage;
    // The command name may hold spaces and parentheses: fields count from
    // the last closing one.
    const auto close = line.rfind(')');
    if (close == std::string::npos)
        return usage;
    // In "7 (a b) S 1" the last parenthesis is at 6, so the text from 8 on starts with field 3,
    // the S.
    std::istringstream fields(line.substr(close + 2));
    std::string field;
    unsigned long long utime = 0, stime = 0;
    for (int index = 3; fields >> field; ++index) {
        // Fields 14 and 15 are clock ticks: 250 at 100 per second make 2.5 s.
        if (index == 14)
            utime = std::stoull(field);
        if (index == 15) {
            stime = std::stoull(field);
            break;
        }
    }
    usage.cpuSeconds = double(utime + stime) / double(sysconf(_SC_CLK_TCK));
    std::ifstream status(folder + "/status");
    while (std::getline(status, line))
        if (line.rfind("VmRSS:", 0) == 0) {
            usage.residentBytes = std::stoull(line.substr(6)) * 1024;
            usage.valid = true;
        }
    return usage;
}

} // namespace Swarm
