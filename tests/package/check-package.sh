#!/usr/bin/env bash
# Checks what an installation and the Debian package hold, and, as root, that
# the packaged daemon starts and stops on SIGTERM.
#
#   check-package.sh BUILD_DIR
set -euo pipefail
build=$(cd "$1" && pwd)
tmp=$(mktemp -d)
daemon_pid=
cleanup() {
    [[ -n $daemon_pid ]] && kill -KILL "$daemon_pid" 2>/dev/null || true
    rm -rf "$tmp"
}
trap cleanup EXIT
# shellcheck source=package-checks.sh
source "$(dirname "$0")/package-checks.sh"

# The files of a program installed below ROOT: the executable, the
# translations beside it (it loads "<its folder>/lang/zelk_<language>"), the
# command in bin/ and the systemd unit whose ExecStart names the executable.
check_tree() {
    local root=$1 what=$2
    local unit=$root/usr/lib/systemd/system/qova-network-test.service
    [[ -f $unit ]] || unit=$root/lib/systemd/system/qova-network-test.service
    [[ -f $unit ]] || fail "$what: no systemd unit"
    local exec_line program
    exec_line=$(grep '^ExecStart=' "$unit") || fail "$what: unit without ExecStart"
    program=${exec_line#ExecStart=}
    program=${program%% *}
    [[ $exec_line == *" -d" ]] || fail "$what: the unit does not start daemon mode: $exec_line"
    [[ -x $root$program ]] || fail "$what: ExecStart names $program, which is not installed"
    local app_dir
    app_dir=$(dirname "$root$program")
    compgen -G "$app_dir/lang/zelk_*.qm" >/dev/null || fail "$what: no translations in $app_dir/lang"
    [[ -x $root/usr/bin/qova-network-test ]] || fail "$what: no qova-network-test in /usr/bin"
    [[ $(readlink -f "$root/usr/bin/qova-network-test") == $(readlink -f "$root$program") ]] ||
        fail "$what: /usr/bin/qova-network-test is not the installed program"
    grep -q '^DynamicUser=yes' "$unit" || fail "$what: the unit runs without a user of its own"
    grep -q '^AmbientCapabilities=CAP_NET_RAW$' "$unit" || fail "$what: the unit lacks CAP_NET_RAW"
    grep -q '^CapabilityBoundingSet=CAP_NET_RAW$' "$unit" ||
        fail "$what: the unit may gain more than CAP_NET_RAW"
    grep -q '^LoadCredential=client_api_password:/etc/qova-network-test/client_api_password$' \
        "$unit" || fail "$what: the unit does not hand the daemon its client API password"
    # A user namespace would confine CAP_NET_RAW to itself and break ICMP.
    grep -q '^PrivateUsers=' "$unit" && fail "$what: the unit sets PrivateUsers="
    echo "$root$program"
}

# 1. cmake --install, staged as a package build stages it.
DESTDIR=$tmp/install cmake --install "$build" --prefix /usr >/dev/null
check_tree "$tmp/install" "cmake --install" >/dev/null
pass "cmake --install: program, translations, command and unit in place"

check_unit "$(find "$tmp/install" -name qova-network-test.service | head -n 1)"

# 2. The Debian package.
(cd "$tmp" && cpack --config "$build/CPackConfig.cmake" -B "$tmp/deb" \
    -D CPACK_DEBIAN_COMPRESSION_TYPE=gzip >/dev/null) || fail "cpack"
deb=$(compgen -G "$tmp/deb/qova-network-test_*.deb" | head -n 1)
[[ -n $deb ]] || fail "cpack made no qova-network-test_*.deb"
info=$(dpkg-deb -I "$deb")
field() { dpkg-deb -f "$deb" "$1"; }
[[ $(field Package) == qova-network-test ]] || fail "Package: $(field Package)"
version=$(grep -m1 'project(QovaNetworkTest VERSION' "$(dirname "$0")/../../CMakeLists.txt" |
    sed 's/.*VERSION \([0-9.]*\).*/\1/')
[[ $(field Version) == "$version" ]] || fail "Version: $(field Version), expected $version"
[[ $(field Architecture) == "$(dpkg --print-architecture)" ]] ||
    fail "Architecture: $(field Architecture)"
[[ -n $(field Maintainer) ]] || fail "no Maintainer"
[[ -n $(field Description) ]] || fail "no Description"
[[ $(field Section) == net ]] || fail "Section: $(field Section)"
field Depends | grep -q libqt5core5a || fail "Depends lacks the Qt libraries: $(field Depends)"
grep -q ' postinst' <<<"$info" || fail "no postinst"
grep -q ' prerm' <<<"$info" || fail "no prerm"
contents=$(dpkg-deb -c "$deb")
for path in /usr/bin/qova-network-test /usr/share/applications/qova-network-test.desktop \
    /qova-network-test.service /lang/zelk_; do
    grep -q -- "$path" <<<"$contents" || fail "the package lacks $path"
done
# The provider's server has a package of its own.
grep -q 'qova-cloud' <<<"$contents" && fail "the probe's package holds the server"
[[ -z $(compgen -G "$tmp/deb/qova-cloud*.deb") ]] ||
    fail "the probe's configuration also made the server's package"
grep -E '^-' <<<"$contents" | awk '{print $2}' | grep -v '^root/root$' |
    grep -q . && fail "files not owned by root in the package"
pass "package $(basename "$deb"): control fields and contents"

# 3. As root: unpack the package into a throw-away root and start its daemon
# once, in a network namespace of its own with nothing but a loopback, as
# its unit would: a user of its own, CAP_NET_RAW alone, no new privileges,
# no memory both writable and executable (prctl PR_SET_MDWE, which exec
# keeps, as MemoryDenyWriteExecute= does; 157 is prctl on x86-64), umask 077
# and the unit's limits on open files and tasks.
if [[ $(id -u) -ne 0 ]]; then
    echo "skip: starting the packaged daemon needs root"
    exit 0
fi
dpkg -x "$deb" "$tmp/root"
packaged=$(check_tree "$tmp/root" "package")
daemon_user=61235 # from the range systemd gives dynamic users
chmod 711 "$tmp"
mkdir -p "$tmp/home"
chown "$daemon_user:$daemon_user" "$tmp/home"
chmod 700 "$tmp/home"
log=$tmp/daemon.log
unshare --net -- env HOME="$tmp/home" XDG_CONFIG_HOME="$tmp/home/config" \
    sh -c 'umask 077 && exec "$@"' sh prlimit --nofile=1024 --nproc=64 -- \
    perl -e 'syscall(157, 65, 1, 0, 0, 0) == 0 or die "PR_SET_MDWE: $!"; exec @ARGV or die' -- \
    setpriv --reuid="$daemon_user" --regid="$daemon_user" --clear-groups \
    --inh-caps=-all,+net_raw --ambient-caps=-all,+net_raw --bounding-set=-all,+net_raw \
    --no-new-privs -- "$packaged" -d >"$log" 2>&1 &
daemon_pid=$!
for _ in $(seq 100); do
    grep -q 'initializing as a daemon' "$log" && break
    kill -0 "$daemon_pid" 2>/dev/null || break
    sleep 0.2
done
grep -q 'Qova Network Test.*initializing as a daemon' "$log" || {
    cat "$log" >&2
    fail "the packaged daemon printed no start-up banner"
}
stop_packaged "$daemon_pid" daemon "$log"
daemon_pid=
pass "the packaged daemon starts and stops on SIGTERM"
