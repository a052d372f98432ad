#!/usr/bin/env bash
# Starts the real program in interactive mode on a virtual X display and
# photographs it into docs/screenshots/:
#   1. without a tray host the window shows itself: the rebranding notice and
#      the window's three tabs;
#   2. with a tray host (trayer) only the tray icon appears; its menu is
#      photographed, and a double click must bring the window up.
#
#   scripts/screenshots.sh [build folder]          (default: build)
#   scripts/screenshots.sh --lab [build folder]    (default: build-lab)
#
# With --lab the program runs against the local lab of scripts/run.sh (the
# cloud simulator, the test server and a name server; as root in the
# namespace lab, else on a private loopback), so the window shows live values:
# the system code, the cloud's status, the network addresses and the periodic
# tests that ran. Without it the engine reaches no cloud and shows "Unknown".
# With --lab it first makes a full lab run (scripts/run.sh --once, all twelve
# test types) whose probe settings and history the photographed probe keeps,
# so the Readiness tab shows the verdicts of real measurements; a synthetic
# week (scripts/lab/synthetic-week.py) goes before them in the history so
# that the History tab's charts have more than one point.
set -euo pipefail
cd "$(dirname "$0")/.."
root=$PWD
lab=0
original_args=("$@")
if [[ ${1:-} == --lab ]]; then
    lab=1
    shift
fi
build=${1:-build}
((lab)) && build=${1:-build-lab}
program=$root/$build/bin/qova-network-test
out=$root/docs/screenshots

need=()
command -v Xvfb >/dev/null || need+=(xvfb)
command -v xdotool >/dev/null || need+=(xdotool)
command -v import >/dev/null || need+=(imagemagick)
command -v trayer >/dev/null || need+=(trayer)
if ((${#need[@]})); then
    sudo_cmd=()
    [[ $(id -u) -eq 0 ]] || sudo_cmd=(sudo)
    DEBIAN_FRONTEND=noninteractive "${sudo_cmd[@]}" apt-get install -y -qq --no-install-recommends \
        "${need[@]}"
fi
if ((lab)); then
    source scripts/lab/common.sh
    LAB_BUILD_DIR=$build
    lab_mode=$(lab_default_mode)
    if [[ ${LAB_INSIDE:-} != 1 ]]; then
        [[ -x $LAB_BUILD_DIR/bin/qova-cloud-sim && -x $program ]] || lab_build
        export LAB_OUT=${LAB_OUT:-$root/out/screenshots-$(date +%Y%m%d-%H%M%S)}
        mkdir -p "$LAB_OUT"
        run_mode=--namespaces
        [[ $lab_mode == loopback ]] && run_mode=--loopback
        scripts/run.sh "$run_mode" --once --no-build --out "$LAB_OUT"
        python3 scripts/lab/synthetic-week.py "$(lab_history)"
        # The photographed probe's own periodic tests are waited for below.
        mv "$LAB_OUT/results" "$LAB_OUT/results-of-the-run"
    fi
    [[ $lab_mode == loopback ]] && lab_enter_loopback "$0" "${original_args[@]}"
elif [[ ! -x $program ]]; then
    cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Debug
    cmake --build "$build" -j2 --target qova-network-test
fi
mkdir -p "$out"

work=$(mktemp -d)
pids=()
stop() { # stops what this script started, newest first
    local pid
    for pid in "$@"; do
        kill "$pid" 2>/dev/null || true
        wait "$pid" 2>/dev/null || true
    done
}
cleanup() {
    set +e
    local reversed=()
    for pid in "${pids[@]}"; do reversed=("$pid" "${reversed[@]}"); done
    stop "${reversed[@]}"
    ((lab)) && lab_down
    rm -rf "$work"
}
trap cleanup EXIT

source scripts/lab/xvfb.sh
start_xvfb 90 119 "$work/xvfb.log"
pids+=("$xvfb_pid")
export DISPLAY=$display

# A private settings folder: the screenshots never touch the user's own, and
# the engine's cloud addresses point at loopback so nothing leaves the machine.
export HOME=$work XDG_CONFIG_HOME=$work/config
export ZEZAVIVE_API_URL=https://127.0.0.1:9/ ZEZAVIVE_RESULT_INGESTER_URL=https://127.0.0.1:9/
export ZEZAVIVE_SYSCODE_HASHMAP_URL=https://127.0.0.1:9/
settings_file="$work/config/BrenvikInc/Qova Network Test.conf"
mkdir -p "$(dirname "$settings_file")"
printf '[General]\nlanguage=%s\n' "${QOVA_SCREENSHOT_LANGUAGE:-en}" >"$settings_file"

app_pid=
if ((lab)); then
    # Only the destination list: the probe's own periodic cycle (network
    # information, DNS, traceroute, UDP ping) runs at start against it.
    lab_up "$lab_mode"
    lab_start_servers scripts/lab/screenshot-scenario.json 2>/dev/null
    # The lab run wrote the settings; only the language changes.
    lab_settings="$LAB_OUT/probe-home/BrenvikInc/Qova Network Test.conf"
    sed -i -e '/^language=/d' -e "/^\[General\]/a language=${QOVA_SCREENSHOT_LANGUAGE:-en}" \
        "$lab_settings"
fi
start_program() {
    if ((lab)); then
        lab_start_probe interactive
        app_pid=$LAB_LAST_PID
        cp /dev/null "$work/program.log"
        ln -sf "$LAB_OUT/probe.log" "$work/program.log"
        return
    fi
    (cd "$work" && exec "$program") >"$work/program.log" 2>&1 &
    app_pid=$!
    pids+=("$app_pid")
}
# In the lab, waits until the periodic tests the window reports on are in.
wait_for_periodic_tests() {
    ((lab)) || return 0
    local type
    for type in dns traceroute udpping; do
        for _ in $(seq 600); do
            compgen -G "$LAB_OUT/results/*-$type.json" >/dev/null && break
            sleep 0.1
        done
    done
    sleep 1
}
wait_for_window() {
    local id=
    for _ in $(seq 100); do
        id=$(xdotool search --onlyvisible --name "$1" 2>/dev/null | head -n1) || true
        [[ -n $id ]] && { echo "$id"; return 0; }
        sleep 0.1
    done
    echo "Window \"$1\" did not appear; the program said:" >&2
    cat "$work/program.log" >&2
    return 1
}
# Pictures in another language keep the English ones: tab-test-de.png.
suffix=
[[ ${QOVA_SCREENSHOT_LANGUAGE:-en} == en ]] || suffix=-$QOVA_SCREENSHOT_LANGUAGE
shoot() {
    sleep 0.5
    import -window "$1" "$out/$2"
    echo "wrote docs/screenshots/$2"
}

# --- 1. No tray host -------------------------------------------------------
start_program
# The first show brings the one-time rebranding notice, modal over the window.
# It has no title, so it is the program's other visible window.
window=$(wait_for_window '^Qova Network Test$')
notice=
for _ in $(seq 50); do
    notice=$(xdotool search --onlyvisible --pid "$app_pid" 2>/dev/null | grep -vx "$window" |
        head -n1) || true
    [[ -n $notice ]] && break
    sleep 0.1
done
if [[ -n $notice ]]; then
    shoot "$notice" "rebranding-notice$suffix.png"
    # Its "Okay" button sits at the bottom right of the 400 x 215 notice.
    xdotool mousemove --window "$notice" 340 176 click 1
    sleep 0.5
fi

wait_for_periodic_tests
# The tab bar sits at the top left; click each tab by its position.
tab_x=(20 72 140 219 294)
names=(tab-test tab-system tab-network tab-readiness tab-history)
for i in 0 1 2 3 4; do
    xdotool mousemove --window "$window" "${tab_x[$i]}" 20 click 1 mousemove 700 500
    shoot "$window" "${names[$i]}$suffix.png"
done
stop "$app_pid"

# --- 2. With a tray host ---------------------------------------------------
trayer --edge top --align right --widthtype pixel --width 120 --heighttype pixel --height 32 \
    --transparent false --tint 0xdddddd >"$work/trayer.log" 2>&1 &
pids+=($!)
sleep 1
start_program
sleep 2
if xdotool search --onlyvisible --name '^Qova Network Test$' >/dev/null 2>&1; then
    echo "With a tray host the window must start hidden" >&2
    exit 1
fi
# trayer packs the icon at the right end of its 32-pixel strip.
xdotool mousemove 785 28 click 3
sleep 0.7
import -window root -crop 300x150+500+0 "$out/tray-menu$suffix.png"
echo "wrote docs/screenshots/tray-menu$suffix.png"
xdotool key Escape
sleep 0.3
xdotool mousemove 785 15 click --repeat 2 --delay 60 1
wait_for_window '^Qova Network Test$' >/dev/null
echo "a double click on the tray icon shows the window"
