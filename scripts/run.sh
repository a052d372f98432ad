#!/usr/bin/env bash
# The whole system in one command: installs what is needed, builds the probe
# with host names that point at this machine and the provider's server (into
# build-lab), starts the test server, qova-cloud and a name server, and runs
# the probe as a daemon against them. Through the server's operator API it
# orders all twelve test types at once and one repeating test; each result is
# printed as one line as the server stores it and kept as a JSON file in the
# output folder. Ctrl-C stops everything.
#
#   scripts/run.sh [--loopback|--namespaces] [--once] [--no-build] [--out DIR]
#                  [--loss PERCENT] [--nat-timeout S] [--no-bandwidth]
#
#   --loopback    run on a private loopback (the default without root)
#   --namespaces  run in the namespace lab, the probe behind two routers and
#                 a NAT (the default as root)
#   --once        stop by itself once all twelve test types have reported
#                 (fails if that takes more than LAB_TIMEOUT seconds, 300)
#   --no-build    use what is in build-lab as it is
#   --out DIR     output folder (default out/lab-<date>-<time>)
#   --loss PERCENT  drop that share of UDP datagrams each way (default 0)
#   --nat-timeout S the NAT forgets idle UDP mappings after S s (default 10)
#   --no-bandwidth  no bandwidth server listens, as when the provider's is down
# At the end (with --once, or on Ctrl-C) it prints qova-readiness for the
# run, writes its HTML form to the output folder, and prints the server's
# verdicts for the same probe, compared with the probe's verdict by verdict.
set -euo pipefail
cd "$(dirname "$0")/.."
source scripts/lab/common.sh
source scripts/lab/cloud.sh

mode=$(lab_default_mode) once=0 build=1
original_args=("$@")
while (($#)); do
    case $1 in
        --loopback) mode=loopback ;;
        --namespaces) mode=namespace ;;
        --once) once=1 ;;
        --no-build) build=0 ;;
        --out) LAB_OUT=$2; shift ;;
        --loss) LAB_LOSS=$2; shift ;;
        --nat-timeout) LAB_NAT_TIMEOUT=$2; shift ;;
        --no-bandwidth) export LAB_NO_BANDWIDTH=1 ;;
        -h|--help) sed -n '2,25p' "$0" | sed 's/^# \{0,1\}//'; exit 0 ;;
        *) echo "unknown option $1 (see --help)" >&2; exit 2 ;;
    esac
    shift
done
if [[ $mode == namespace && $(id -u) -ne 0 ]]; then
    echo "the namespace lab needs root; use --loopback" >&2
    exit 2
fi
export LAB_OUT=${LAB_OUT:-out/lab-$(date +%Y%m%d-%H%M%S)}
LAB_OUT=$(mkdir -p "$LAB_OUT" && cd "$LAB_OUT" && pwd)

if ((build)) && [[ ${LAB_INSIDE:-} != 1 ]]; then
    lab_build
fi
if [[ $mode == loopback ]]; then
    lab_enter_loopback "$0" "${original_args[@]}" --no-build --out "$LAB_OUT"
fi

export LAB_LOSS LAB_NAT_TIMEOUT
trap 'lab_readiness; lab_cloud_readiness; lab_down' EXIT
trap 'echo; lab_log "stopping"; exit 130' INT TERM

lab_log "lab: $mode form, output in $LAB_OUT"
lab_up "$mode"
lab_start_test_servers
lab_start_cloud
lab_dashboard_hint
lab_start_probe daemon
probe_pid=$LAB_LAST_PID
lab_order_and_watch
lab_log "probe running (PID $probe_pid, log $LAB_OUT/probe.log); results follow, Ctrl-C stops"

started=$SECONDS complete=0
timeout=${LAB_TIMEOUT:-300}
while kill -0 "$probe_pid" 2>/dev/null; do
    if ((!complete)); then
        reported=$(lab_reported_types | wc -l)
        if ((reported == ${#LAB_TYPES[@]})); then
            complete=1
            lab_log "all twelve test types reported after $((SECONDS - started)) s;" \
                "$(find "$LAB_OUT/results" -name '*.json' | wc -l) documents in $LAB_OUT/results"
            ((once)) && exit 0
        elif ((once && SECONDS - started > timeout)); then
            lab_log "after $timeout s only $reported of twelve test types reported:" \
                "$(lab_reported_types | tr '\n' ' ')"
            exit 1
        fi
    fi
    sleep 1
done
lab_log "the probe ended; last lines of its log:"
tail -n 20 "$LAB_OUT/probe.log" >&2
exit 1
