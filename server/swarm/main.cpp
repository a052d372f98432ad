// qova-swarm: plays a fleet of probes against a qova-cloud, with the probe's
// own timing, and tells what the server answered and what it cost. It stands
// on Boost.Asio and OpenSSL alone: no part of the probe is in it.
#include "latencyrecorder.h"
#include "processusage.h"
#include "swarmprobe.h"

#include <boost/asio/ssl/context.hpp>
#include <boost/asio/steady_timer.hpp>

#include <sys/resource.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <iostream>
#include <memory>
#include <string>
#include <vector>

using namespace Swarm;
using namespace std::chrono;
namespace asio = boost::asio;

namespace {

// The figures in parentheses repeat the defaults of SwarmOptions, which apply when an option is
// left out, so the two have to change together.
const char usage[] =
    "qova-swarm --port N --ca FILE --user U --password P [options]\n"
    "  --host ADDRESS          server address (127.0.0.1)\n"
    "  --server-name NAME      TLS name of the server (localhost)\n"
    "  --probes N              probes to play (100)\n"
    "  --start-window S        real seconds over which the probes start (30)\n"
    "  --duration S            seconds measured after the start (60)\n"
    "  --speed X               the probe's timing divided by X (1)\n"
    "  --storm                 connect all, drop all, reconnect all within --storm-window\n"
    "  --storm-window S        (10)\n"
    "  --burst                 connect all, then each posts one result within one second\n"
    "  --server-pid PID        read the server's CPU and memory from /proc\n"
    "  --code-prefix HEX8      first group of the system codes (5a000000)\n"
    "  --destinations N        test destinations of each probe (1)\n";

// Every probe holds a socket; the soft limit is far below a fleet's.
void raiseFileLimit(int probes)
{
    rlimit limit{};
    if (getrlimit(RLIMIT_NOFILE, &limit) != 0)
        return;
    // One descriptor per probe plus a margin for the rest of the process: 5000 probes ask for
    // 6024.
    const rlim_t wanted = rlim_t(probes) + 1024;
    if (limit.rlim_cur >= wanted)
        return;
    if (limit.rlim_max < wanted)
        limit.rlim_max = wanted; // allowed as root; otherwise the soft limit goes to the hard one
    limit.rlim_cur = wanted;
    if (setrlimit(RLIMIT_NOFILE, &limit) != 0) {
        // The failed call left the wished-for values in the struct, so the real ones are read
        // again before the soft limit moves up to the hard one. With a hard limit of 4096 and 5000
        // probes, the soft limit ends at 4096 and the run goes on.
        getrlimit(RLIMIT_NOFILE, &limit);
        limit.rlim_cur = limit.rlim_max;
        setrlimit(RLIMIT_NOFILE, &limit);
        std::fprintf(stderr, "qova-swarm: file limit %llu, below %llu probes\n",
                     static_cast<unsigned long long>(limit.rlim_cur),
                     static_cast<unsigned long long>(probes));
    }
}

// Returns false for an unknown option, a missing value or settings that cannot run. A number that
// does not convert makes std::stoi and its relatives throw instead, which main() answers with the
// same usage text. Only --storm and --burst stand alone; the other options take the next argument
// as their value, and a repeated option overrides the earlier one.
bool parse(int argc, char **argv, SwarmOptions &options)
{
    for (int i = 1; i < argc; ++i) {
        const std::string name = argv[i];
        if (name == "--storm") {
            options.storm = true;
            continue;
        }
        if (name == "--burst") {
            options.burst = 1;
            continue;
        }
        if (i + 1 >= argc)
            return false;
        const std::string value = argv[++i];
        if (name == "--host")
            options.host = value;
        else if (name == "--port")
            options.port = static_cast<unsigned short>(std::stoul(value));
        else if (name == "--server-name")
            options.serverName = value;
        else if (name == "--ca")
            options.caFile = value;
        else if (name == "--user")
            options.user = value;
        else if (name == "--password")
            options.password = value;
        else if (name == "--probes")
            options.probes = std::stoi(value);
        else if (name == "--start-window")
            options.startWindowS = std::stod(value);
        else if (name == "--duration")
            options.durationS = std::stod(value);
        else if (name == "--speed")
            options.speed = std::stod(value);
        else if (name == "--storm-window")
            options.stormWindowS = std::stod(value);
        else if (name == "--server-pid")
            options.serverPid = std::stoi(value);
        else if (name == "--code-prefix")
            options.codePrefix = value;
        else if (name == "--destinations")
            options.destinations = std::stoul(value);
        else
            return false;
    }
    // A speed of zero would break the division in SwarmProbe::scaled(), and the prefix has to be
    // exactly 8 characters because each probe builds a 36-character code around it.
    return options.port != 0 && !options.caFile.empty() && !options.user.empty() &&
           options.probes > 0 && options.speed > 0 && options.codePrefix.size() == 8;
}

// Runs the event loop in this thread until the span is over or until() returns true. The condition
// is looked at between slices of about 100 ms at most, so a wait can end slightly after the event
// it waits for. With an empty until it lasts the whole span.
void wait(asio::io_context &io, milliseconds span, const std::function<bool()> &until = {})
{
    const auto end = steady_clock::now() + span;
    while (steady_clock::now() < end && !(until && until())) {
        io.run_for(milliseconds(100));
        // run_for() leaves the context stopped when it runs out of work, and a stopped context
        // would run no handlers in the next slice.
        io.restart();
    }
}

double megabytes(std::uint64_t bytes)
{
    return double(bytes) / (1024.0 * 1024.0);
}

// Zero seconds means that no rate applies, and the per-second column then shows 0.0; the reports
// on the start and on the first contact use this.
void report(const LatencyRecorder &recorder, double seconds)
{
    std::printf("%-14s %9s %9s %9s %9s %9s %9s\n", "endpoint", "requests", "per s", "p50 ms",
                "p99 ms", "p999 ms", "max ms");
    for (Endpoint e :
         {Endpoint::Handshake, Endpoint::Poll, Endpoint::KillSwitch, Endpoint::Result}) {
        const auto s = recorder.summary(e);
        std::printf("%-14s %9zu %9.1f %9.2f %9.2f %9.2f %9.2f\n", endpointName(e), s.count,
                    seconds > 0 ? double(s.count) / seconds : 0.0, s.p50, s.p99, s.p999, s.max);
    }
    std::printf("errors: %llu\n", static_cast<unsigned long long>(recorder.errorCount()));
    for (const auto &entry : recorder.errors())
        std::printf("  %-40s %llu\n", entry.first.c_str(),
                    static_cast<unsigned long long>(entry.second));
}

// CPU is the growth between two readings of one process, while memory is the later reading alone.
// 3 CPU seconds used over 60 s print as 5.0 %, and a process busy on two cores can reach 200 %.
// Nothing is printed if either reading is invalid.
void reportUsage(const char *what, const ProcessUsage &from, const ProcessUsage &to, double seconds)
{
    if (!from.valid || !to.valid || seconds <= 0)
        return;
    std::printf("%s: CPU %.1f %% of one core, resident %.1f MiB\n", what,
                100.0 * (to.cpuSeconds - from.cpuSeconds) / seconds, megabytes(to.residentBytes));
}

} // namespace

// Sets up one event loop, one TLS context and the probes, then plays a steady run, a burst or a
// storm; --burst wins if both flags are given. Burst and storm share the first contact and part
// after it. Bad arguments or a CA file that does not load end with 2 before a probe is made; a run
// itself ends with 0 or 1.
int main(int argc, char **argv)
{
    SwarmOptions options;
    try {
        if (!parse(argc, argv, options)) {
            std::fputs(usage, stderr);
            return 2;
        }
    } catch (const std::exception &) {
        std::fputs(usage, stderr);
        return 2;
    }
    raiseFileLimit(options.probes);

    // This thread alone runs the loop, which is why the recorder, the counters and the probes'
    // queues need no locks.
    asio::io_context io(1);
    asio::ssl::context tls(asio::ssl::context::tls_client);
    tls.set_verify_mode(asio::ssl::verify_peer);
    boost::system::error_code error;
    tls.load_verify_file(options.caFile, error);
    if (error) {
        std::fprintf(stderr, "qova-swarm: %s: %s\n", options.caFile.c_str(),
                     error.message().c_str());
        return 2;
    }
    // Resumption is by the session each probe keeps itself, as a probe's
    // own process would.
    SSL_CTX_set_session_cache_mode(tls.native_handle(),
                                   SSL_SESS_CACHE_CLIENT | SSL_SESS_CACHE_NO_INTERNAL_STORE);

    LatencyRecorder recorder;
    // The seed comes from the code prefix and the probe count, not from a clock or a random
    // device. This generator first gives each probe a seed of its own and later draws the start
    // delays.
    std::mt19937 seeds(static_cast<std::uint32_t>(std::hash<std::string>()(options.codePrefix) ^
                                                  static_cast<std::size_t>(options.probes)));
    std::vector<std::shared_ptr<SwarmProbe>> probes;
    probes.reserve(static_cast<std::size_t>(options.probes));
    for (int i = 0; i < options.probes; ++i)
        probes.push_back(std::make_shared<SwarmProbe>(io, tls, options, recorder, i, seeds()));

    const auto server = [&]() { return ProcessUsage::read(options.serverPid); };
    // The baseline has to be read before a probe starts, because the memory per probe is computed
    // as the growth over it.
    const ProcessUsage idle = server();
    const ProcessUsage swarmIdle = ProcessUsage::read(0);
    std::uniform_real_distribution<double> unit(0, 1);
    const double startWindowMs = options.startWindowS * 1000.0;
    std::printf("qova-swarm: %d probes against %s:%u, %s, speed %.1f\n", options.probes,
                options.host.c_str(), options.port,
                options.burst   ? "result burst"
                : options.storm ? "reconnect storm"
                                : "steady",
                options.speed);

    if (!options.storm && !options.burst) {
        // The delays are uniform over the start window, in real seconds that --speed does not
        // divide. The wait adds two seconds so that the last starters can connect too.
        for (auto &probe : probes)
            probe->start(milliseconds(static_cast<long long>(unit(seeds) * startWindowMs)));
        wait(io, milliseconds(static_cast<long long>(startWindowMs)) + seconds(2));
        std::size_t connected = 0;
        for (auto &probe : probes)
            connected += probe->connected() ? 1 : 0;
        const ProcessUsage busy = server();
        const ProcessUsage swarmBusy = ProcessUsage::read(0);
        std::printf("start: %zu of %d probes connected after %.0f s\n", connected, options.probes,
                    options.startWindowS + 2);
        report(recorder, 0);
        // Growth from 100 MiB to 300 MiB with 1000 probes connected prints as 204.80 KiB each.
        // Without a connected probe there is nothing to divide by, and the line is left out.
        if (busy.valid && idle.valid && connected > 0)
            std::printf("server resident %.1f MiB idle, %.1f MiB with %zu probes connected: "
                        "%.2f KiB per connected probe\n",
                        megabytes(idle.residentBytes), megabytes(busy.residentBytes), connected,
                        (double(busy.residentBytes) - double(idle.residentBytes)) / 1024.0 /
                            double(connected));
        // The request samples are dropped right before the clock starts, so that the request rates
        // count this window alone.
        recorder.restartRequests();
        const auto began = steady_clock::now();
        wait(io, milliseconds(static_cast<long long>(options.durationS * 1000)));
        const double measured = duration<double>(steady_clock::now() - began).count();
        // Read before the probes stop, so that closing the connections is not charged to the
        // measured time.
        const ProcessUsage end = server();
        const ProcessUsage swarmEnd = ProcessUsage::read(0);
        for (auto &probe : probes)
            probe->stop();
        std::printf("steady state, %.1f s:\n", measured);
        report(recorder, measured);
        reportUsage("server", busy, end, measured);
        reportUsage("swarm", swarmBusy, swarmEnd, measured);
        (void)swarmIdle;
        // stop() cancels timers and closes sockets, but the handlers of those operations run only
        // inside the loop. This lets them end while the recorder still exists.
        io.run_for(milliseconds(200));
        return recorder.errorCount() == 0 ? 0 : 1;
    }

    // The storm: every probe connects once and learns its TLS session, the
    // line drops for all at once, and they all come back within the window.
    std::size_t done = 0, failed = 0;
    // A finished request reports here once, whether it succeeded or not, so a phase is over when
    // done reaches probes.size(). The lambda refers to both counters, which have to outlive the
    // handlers that carry it.
    const auto count = [&](bool ok) {
        ++done;
        failed += ok ? 0 : 1;
    };
    for (auto &probe : probes)
        probe->pollOnce(milliseconds(static_cast<long long>(unit(seeds) * startWindowMs)), count);
    // Connecting and the request each have a deadline of 30 s, so a probe that gets no answer
    // reports its failure well within the 120 s added to the window.
    wait(io, milliseconds(static_cast<long long>(startWindowMs)) + seconds(120),
         [&]() { return done == probes.size(); });
    const ProcessUsage connectedUsage = server();
    std::printf("first contact: %zu of %d done, %zu failed\n", done, options.probes, failed);
    report(recorder, 0);
    if (connectedUsage.valid && idle.valid)
        std::printf("server resident %.1f MiB idle, %.1f MiB with %zu probes connected: "
                    "%.2f KiB per connected probe\n",
                    megabytes(idle.residentBytes), megabytes(connectedUsage.residentBytes),
                    done - failed,
                    (double(connectedUsage.residentBytes) - double(idle.residentBytes)) / 1024.0 /
                        double(std::max<std::size_t>(1, done - failed)));
    if (options.burst) {
        // Each probe posts one result within the same second: the posts
        // a region sends when it comes back at once.
        recorder.restartAll();
        // The counts of the first contact are cleared but its connections stay, so a post needs no
        // new handshake where the line is still open.
        done = failed = 0;
        const ProcessUsage before = server();
        const auto began = steady_clock::now();
        for (auto &probe : probes)
            probe->postOnce(milliseconds(static_cast<long long>(unit(seeds) * 1000.0)), 1400,
                            count);
        wait(io, seconds(120), [&]() { return done == probes.size(); });
        const double took = duration<double>(steady_clock::now() - began).count();
        std::printf("burst: %zu results posted within 1 s, all answered after %.2f s: %zu "
                    "stored (201), %zu not\n",
                    probes.size(), took, done - failed, failed);
        report(recorder, took);
        reportUsage("server", before, server(), took);
        for (auto &probe : probes)
            probe->stop();
        io.run_for(milliseconds(200));
        return failed == 0 ? 0 : 1;
    }
    // disconnect() keeps the TLS session of each probe and may report a request in flight to
    // count(), so the counters are reset only after it.
    for (auto &probe : probes)
        probe->disconnect();
    wait(io, seconds(3));
    recorder.restartAll();
    done = failed = 0;
    const ProcessUsage before = server();
    const auto began = steady_clock::now();
    // The moment of the latest completion. The total time can overshoot it by a slice of wait(),
    // and runs to the limit if a probe does not report.
    double lastDoneS = 0;
    for (auto &probe : probes)
        probe->pollOnce(
            milliseconds(static_cast<long long>(unit(seeds) * options.stormWindowS * 1000.0)),
            [&](bool ok) {
                count(ok);
                lastDoneS = duration<double>(steady_clock::now() - began).count();
            });
    wait(io, seconds(180), [&]() { return done == probes.size(); });
    const double took = duration<double>(steady_clock::now() - began).count();
    const ProcessUsage after = server();
    std::size_t resumed = 0;
    for (auto &probe : probes)
        resumed += probe->lastHandshakeResumed() ? 1 : 0;
    std::printf("storm: %zu of %d probes back within %.1f s (last at %.1f s), %zu failed, "
                "%zu handshakes resumed\n",
                done, options.probes, took, lastDoneS, failed, resumed);
    report(recorder, took);
    reportUsage("server", before, after, took);
    for (auto &probe : probes)
        probe->stop();
    io.run_for(milliseconds(200));
    // No failures is not enough: a probe still waiting when the 180 s end is in neither count, so
    // done has to reach the number of probes as well.
    return failed == 0 && done == probes.size() ? 0 : 1;
}
