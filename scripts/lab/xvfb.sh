# start_xvfb FIRST LAST LOG: starts Xvfb on the first free display number in
# FIRST..LAST (so that parallel screenshot runs do not meet), waits for its
# socket and sets display and xvfb_pid; the caller stops it by that PID.
start_xvfb() {
    local first=$1 last=$2 log=$3 n
    display=
    for n in $(seq "$first" "$last"); do
        if [[ ! -e /tmp/.X11-unix/X$n && ! -e /tmp/.X$n-lock ]]; then
            display=:$n
            break
        fi
    done
    [[ -n $display ]] || { echo "No free X display number" >&2; return 1; }
    Xvfb "$display" -screen 0 800x600x24 -nolisten tcp >"$log" 2>&1 &
    xvfb_pid=$!
    for _ in $(seq 50); do
        [[ -e /tmp/.X11-unix/X${display#:} ]] && break
        sleep 0.1
    done
}
