#!/usr/bin/env bash
# UDP ping pacing benchmark: the spacing of the 250 probes as the echo server
# sees them (target 20 ms) and the probe's CPU time per ping, then irtt's
# figures for the same 20 ms stream on the same machine, measured the same
# way (server receive times), when irtt is installed (Debian package irtt).
#
#   tests/udpping/bench.sh [BUILD_DIR] [RUNS]
set -euo pipefail
build=${1:-build}
runs=${2:-3}
"$build/tests/udpping/bench_udpping" "$runs"

if ! command -v irtt >/dev/null; then
    echo "irtt: not installed (apt-get install irtt)"
    exit 0
fi
port=$((20000 + RANDOM % 20000))
dir=$(mktemp -d)
out=$dir/irtt.json
irtt server -b "127.0.0.1:$port" >/dev/null 2>&1 &
server=$!
trap 'kill "$server" 2>/dev/null || true; rm -rf "$dir"' EXIT
sleep 0.5
for ((run = 1; run <= runs; run++)); do
    irtt client -i 20ms -d 5s -Q --tstamp=both --clock=both -o "$out" "127.0.0.1:$port"
    python3 - "$out" "$run" <<'PY'
import json, statistics, sys
data = json.load(open(sys.argv[1]))
arrivals = [rt["timestamps"]["server"]["receive"]["monotonic"]
            for rt in data["round_trips"] if "server" in rt["timestamps"]
            and "receive" in rt["timestamps"]["server"]]
gaps = [(b - a) / 1e6 for a, b in zip(arrivals, arrivals[1:])]
timer = data["stats"]["timer_error"]
print(f"irtt run {sys.argv[2]}: {len(arrivals)} packets at the server, spacing mean "
      f"{statistics.mean(gaps):.3f} ms, stddev {statistics.stdev(gaps):.3f} ms; "
      f"timer error mean {timer['mean'] / 1e6:.3f} ms, stddev {timer.get('stddev', 0) / 1e6:.3f} ms")
PY
done
