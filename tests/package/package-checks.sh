# shellcheck shell=bash
# What the package checks share; sourced by check-package.sh and
# check-cloud-package.sh.

fail() { echo "FAIL: $*" >&2; exit 1; }
pass() { echo "ok: $*"; }

# check_unit UNIT: systemd-analyze's remarks on a staged unit file and its
# sandbox, measured. systemd-analyze works offline, without a running systemd,
# against the machine's own units. Any remark about this unit counts, unknown
# keys included, except that its program is not installed on this machine
# (each check looks for it in the staged tree instead). The exposure score
# runs from 0 (locked down) to 10 (unprotected) and must stay at 2.0 or lower.
check_unit() {
    local unit=$1 name remarks exposure
    name=$(basename "$unit")
    command -v systemd-analyze >/dev/null || fail "systemd-analyze is missing (package systemd)"
    remarks=$(systemd-analyze verify "$unit" 2>&1 | grep -F "$name" |
        grep -v 'is not executable: No such file' || true)
    [[ -z $remarks ]] || fail "systemd-analyze verify: $remarks"
    pass "systemd-analyze verify"
    exposure=$(systemd-analyze security --offline=yes --no-pager "$unit" 2>&1 |
        sed -n "s/.*Overall exposure level for ${name//./\\.}: \([0-9.]*\).*/\1/p")
    [[ -n $exposure ]] || fail "systemd-analyze security printed no exposure level"
    awk -v e="$exposure" 'BEGIN { exit !(e <= 2.0) }' ||
        fail "systemd-analyze security: exposure $exposure, above 2.0"
    pass "systemd-analyze security: exposure $exposure"
}

# stop_packaged PID WHAT LOG: stops a program this shell started with SIGTERM
# and requires it to end within 10 seconds with status 0.
stop_packaged() {
    local pid=$1 what=$2 log=$3 status=0
    kill -TERM "$pid"
    for _ in $(seq 100); do
        kill -0 "$pid" 2>/dev/null || break
        sleep 0.1
    done
    kill -0 "$pid" 2>/dev/null && fail "the packaged $what did not stop on SIGTERM"
    wait "$pid" || status=$?
    ((status == 0)) || { cat "$log" >&2; fail "the packaged $what stopped with status $status"; }
}
