#pragma once

#include <cstddef>
#include <string>

namespace Swarm {

// What one run of the swarm plays. Times are the probe's real ones; speed
// divides them all, so that a short run can stand in for a longer one.
struct SwarmOptions
{
    std::string host = "127.0.0.1";
    unsigned short port = 443;
    std::string serverName = "localhost";
    std::string caFile;
    std::string user;
    std::string password;
    int probes = 100;
    double startWindowS = 30;
    double durationS = 60;
    double speed = 1;
    bool storm = false;
    // Results posted by all probes together within one second, after they
    // have all connected; 0: none.
    int burst = 0;
    double stormWindowS = 10;
    int serverPid = 0;
    // The system codes are this prefix (8 hex digits) and the probe's number.
    std::string codePrefix = "5a000000";
    std::size_t destinations = 1;
    // Results a probe posts per in-depth cycle: the tests that keep failing
    // and so are tried again every cycle.
    int inDepthResults = 2;
    double pollIntervalS = 30;
    double killSwitchIntervalS = 60;
    double periodicIntervalS = 1200;
    double requestTimeoutS = 30;
};

} // namespace Swarm
