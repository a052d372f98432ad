#!/usr/bin/env bash
# Starts the Windows build (scripts/build-windows.sh) in interactive mode
# under Wine on a virtual X display and photographs the screen into
# docs/screenshots/windows-wine.png. The program runs in a Wine virtual
# desktop, whose taskbar holds the tray: there a double click on the probe's
# icon opens the main window, as on Windows (on a bare X display Wine's own
# tray window does not pass synthetic clicks on). The engine's cloud
# addresses point at a closed loopback port, so nothing leaves the machine.
#
# With --history FILE the program keeps that history (a probe's
# history.sqlite, say from a Linux lab run) in the user's application data
# folder, and the Readiness and History tabs are photographed instead, into
# windows-wine-readiness.png and windows-wine-history.png.
#
#   scripts/screenshot-windows.sh [--history FILE] [build folder]
#                                                    (default: build-windows)
set -euo pipefail
cd "$(dirname "$0")/.."
root=$PWD
history=
if [[ ${1:-} == --history ]]; then
    history=$(realpath "$2")
    shift 2
fi
build=$(realpath "${1:-build-windows}")
folder=$build/qova-network-test
[[ -x $folder/qova-network-test.exe ]] || BUILD_DIR=$build scripts/build-windows.sh

need=()
command -v Xvfb >/dev/null || need+=(xvfb)
command -v import >/dev/null || need+=(imagemagick)
command -v xwininfo >/dev/null || need+=(x11-utils)
command -v xdotool >/dev/null || need+=(xdotool)
((${#need[@]} == 0)) || scripts/install-deps.sh "${need[@]}"

source scripts/lab/xvfb.sh
work=$(mktemp -d)
export WINEPREFIX=$build/wineprefix-screenshot WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml="
xvfb_pid=
app_pid=
cleanup() {
    set +e
    [[ -n $app_pid ]] && kill "$app_pid" 2>/dev/null && wait "$app_pid" 2>/dev/null
    WINEPREFIX=$WINEPREFIX wineserver -k 2>/dev/null
    [[ -n $xvfb_pid ]] && kill "$xvfb_pid" 2>/dev/null && wait "$xvfb_pid" 2>/dev/null
    rm -rf "$work"
}
trap cleanup EXIT

start_xvfb 120 149 "$work/xvfb.log"
export DISPLAY=$display
wineboot -i >/dev/null 2>&1 || true

# The rebranding notice has been seen; the window opens on its own.
wine reg add 'HKCU\Software\BrenvikInc\Qova Network Test' /v is_qova_rebranding_announced \
    /t REG_SZ /d true /f >/dev/null 2>&1 || true
if [[ -n $history ]]; then
    appdata=$(winepath -u "$(wine cmd /c 'echo %APPDATA%' | tr -d '\r')")
    mkdir -p "${appdata%/}/BrenvikInc/Qova Network Test"
    cp "$history" "${appdata%/}/BrenvikInc/Qova Network Test/history.sqlite"
fi
export ZEZAVIVE_API_URL=https://127.0.0.1:9/ ZEZAVIVE_RESULT_INGESTER_URL=https://127.0.0.1:9/
export ZEZAVIVE_SYSCODE_HASHMAP_URL=https://127.0.0.1:9/
width=800 height=600
wine explorer /desktop=qova,${width}x$height "$folder/qova-network-test.exe" \
    >"$work/program.log" 2>&1 &
app_pid=$!
# The program starts hidden in the tray; the icon sits at the right end of
# the taskbar. Until the window appears, bounded.
sleep 10
for _ in $(seq 20); do
    xdotool mousemove $((width - 11)) $((height - 11)) click --repeat 2 --delay 80 1
    sleep 3
    xdotool mousemove $((width / 2)) 20
    # The window opens in the middle of the desktop: white where the
    # desktop is blue.
    convert x:root -crop 1x1+$((width / 2))+$((height / 2)) -format '%[fx:r>0.9]' info: \
        2>/dev/null | grep -qx 1 && break
done
sleep 2
mkdir -p docs/screenshots
if [[ -z $history ]]; then
    import -window root "$root/docs/screenshots/windows-wine.png"
    echo "docs/screenshots/windows-wine.png"
fi

if [[ -n $history ]]; then
    # The window sits in the middle of the desktop, its tab bar along its
    # top: the Readiness and History tabs are the fourth and fifth.
    for tab in readiness:369 history:438; do
        xdotool mousemove "${tab#*:}" 162 click 1 mousemove $((width / 2)) 20
        sleep 3
        import -window root "$root/docs/screenshots/windows-wine-${tab%:*}.png"
        echo "docs/screenshots/windows-wine-${tab%:*}.png"
    done
fi
