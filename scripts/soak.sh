#!/usr/bin/env bash
# The soak run: the local lab of scripts/run.sh with its cycles driven fast
# (scripts/lab/soak-scenario.json orders ten test types as SCHEDULED commands
# repeating every 10 to 30 s; the control channel polls as it always does),
# for SOAK_MINUTES minutes (default 30). Every SOAK_INTERVAL seconds (default
# 30) it samples the daemon's resident memory (VmRSS), open file descriptors
# and threads into soak.csv; at the end it prints the figures after the
# warm-up (SOAK_WARMUP_MINUTES, default 5): first, last, min, max, and a text
# curve. With SOAK_HEAPTRACK=1 heaptrack follows the daemon from its start and
# the report adds its live heap per five minutes, which tells allocations
# that pile up from pages the allocator keeps.
#
#   scripts/soak.sh [--loopback|--namespaces] [--no-build] [--out DIR]
#
# Stop it early with Ctrl-C or kill -TERM <PID>: it still prints what it has.
set -euo pipefail
cd "$(dirname "$0")/.."
source scripts/lab/common.sh

mode=$(lab_default_mode) build=1
original_args=("$@")
while (($#)); do
    case $1 in
        --loopback) mode=loopback ;;
        --namespaces) mode=namespace ;;
        --no-build) build=0 ;;
        --out) LAB_OUT=$2; shift ;;
        -h|--help) sed -n '2,15p' "$0" | sed 's/^# \{0,1\}//'; exit 0 ;;
        *) echo "unknown option $1 (see --help)" >&2; exit 2 ;;
    esac
    shift
done
export LAB_OUT=${LAB_OUT:-out/soak-$(date +%Y%m%d-%H%M%S)}
LAB_OUT=$(mkdir -p "$LAB_OUT" && cd "$LAB_OUT" && pwd)
minutes=${SOAK_MINUTES:-30}
interval=${SOAK_INTERVAL:-30}
warmup=$((${SOAK_WARMUP_MINUTES:-5} * 60))

heaptrack=${SOAK_HEAPTRACK:-0}
if ((build)) && [[ ${LAB_INSIDE:-} != 1 ]]; then
    lab_build
fi
if ((heaptrack)); then
    scripts/install-deps.sh heaptrack gdb
fi
if [[ $mode == loopback ]]; then
    lab_enter_loopback "$0" "${original_args[@]}" --no-build --out "$LAB_OUT"
fi

csv=$LAB_OUT/soak.csv

# Prints the figures of the samples taken after the warm-up.
report() {
    [[ -s $csv ]] || return 0
    echo
    echo "Soak: $(($(tail -n 1 "$csv" | cut -d, -f1) / 60)) min, $mode form, samples every" \
        "$interval s; figures after a warm-up of $((warmup / 60)) min ($csv)"
    awk -F, -v warmup="$warmup" '
        NR == 1 || $1 < warmup { next }
        {
            n++; t[n] = $1; rss[n] = $2; fds[n] = $3; thr[n] = $4; res[n] = $5
            for (c = 2; c <= 4; c++) {
                if (n == 1 || $c < min[c]) min[c] = $c
                if (n == 1 || $c > max[c]) max[c] = $c
                if (n == 1) first[c] = $c
                last[c] = $c
            }
        }
        END {
            if (n == 0) { print "no samples after the warm-up"; exit }
            split("x,VmRSS kB,open fds,threads", label, ",")
            printf "%-10s %10s %10s %10s %10s %10s\n", "", "first", "last", "min", "max", "last-first"
            for (c = 2; c <= 4; c++)
                printf "%-10s %10d %10d %10d %10d %+10d\n", label[c], first[c], last[c], min[c], max[c], last[c] - first[c]
            printf "results posted: %d at the first sample after warm-up, %d at the last\n", res[1], res[n]
            print ""
            printf "VmRSS curve (bar from %d kB to %d kB):\n", min[2], max[2]
            span = max[2] - min[2]
            for (i = 1; i <= n; i++) {
                width = span > 0 ? int((rss[i] - min[2]) * 50 / span + 0.5) : 0
                bar = ""
                for (j = 0; j < width; j++) bar = bar "#"
                printf "%3d:%02d %8d kB %3d fds %3d thr |%s\n", t[i] / 60, t[i] % 60, rss[i], fds[i], thr[i], bar
            }
        }' "$csv"
}

# The live heap heaptrack saw: the lowest and highest figure of every five
# minutes (the lowest is the daemon between tests).
heap_report() {
    local data=$LAB_OUT/heaptrack.zst
    [[ -s $data ]] || return 0
    heaptrack_print -f "$data" -M "$LAB_OUT/heaptrack.massif" --massif-detailed-freq 0 \
        >"$LAB_OUT/heaptrack.txt" 2>&1 || return 0
    echo
    echo "Live heap seen by heaptrack (bytes allocated since the daemon started and not freed):"
    awk -F= '
        /^time=/ { t = $2 }
        /^mem_heap_B=/ {
            w = int(t / 300)
            if (!(w in lo) || $2 < lo[w]) lo[w] = $2
            if (!(w in hi) || $2 > hi[w]) hi[w] = $2
            if (w > last) last = w
        }
        END {
            printf "%-11s %12s %12s\n", "minutes", "lowest", "highest"
            for (w = 0; w <= last; w++)
                if (w in lo) printf "%3d to %3d  %12d %12d\n", w * 5, w * 5 + 5, lo[w], hi[w]
        }' "$LAB_OUT/heaptrack.massif"
    grep -E '^(peak heap memory consumption|total memory leaked)' "$LAB_OUT/heaptrack.txt" || true
}

trap 'lab_down' EXIT
trap 'lab_log "stopping early"; report; exit 130' INT TERM

lab_log "soak: $mode form, $minutes min, output in $LAB_OUT"
lab_up "$mode"
lab_start_servers scripts/lab/soak-scenario.json 2
lab_start_probe daemon
probe_pid=$LAB_LAST_PID
lab_log "probe PID $probe_pid; sampling every $interval s into $csv"
if ((heaptrack)); then
    heaptrack -o "$LAB_OUT/heaptrack" -p "$probe_pid" >"$LAB_OUT/heaptrack.log" 2>&1 &
    heaptrack_pid=$!
fi

echo "seconds,vmrss_kb,fds,threads,results" >"$csv"
started=$SECONDS
while ((SECONDS - started < minutes * 60)); do
    if ! kill -0 "$probe_pid" 2>/dev/null; then
        lab_log "the probe ended early; last lines of its log:"
        tail -n 20 "$LAB_OUT/probe.log" >&2
        report
        exit 1
    fi
    rss=$(awk '/^VmRSS:/ { print $2 }' "/proc/$probe_pid/status")
    threads=$(awk '/^Threads:/ { print $2 }' "/proc/$probe_pid/status")
    fds=$(find "/proc/$probe_pid/fd" -mindepth 1 -maxdepth 1 | wc -l)
    results=$(find "$LAB_OUT/results" -name '*.json' 2>/dev/null | wc -l)
    echo "$((SECONDS - started)),$rss,$fds,$threads,$results" >>"$csv"
    sleep "$interval" &
    wait $! || true
done
report
if ((heaptrack)); then
    # heaptrack writes its data once the daemon has ended.
    lab_down
    trap - EXIT
    wait "$heaptrack_pid" || true
    heap_report
fi
