#!/usr/bin/env bash
# Checks what an installation of qova-cloud and its Debian package hold, that
# the operator API's description matches the server's roles, and, as root,
# that the packaged server starts under its unit's restrictions, answers over
# TLS and stops on SIGTERM.
#
#   check-cloud-package.sh BUILD_DIR
set -euo pipefail
build=$(cd "$1" && pwd)
here=$(cd "$(dirname "$0")" && pwd)
source_dir=$(cd "$here/../.." && pwd)
tmp=$(mktemp -d)
server_pid=
cleanup() {
    [[ -n $server_pid ]] && kill -KILL "$server_pid" 2>/dev/null || true
    rm -rf "$tmp"
}
trap cleanup EXIT
# shellcheck source=package-checks.sh
source "$here/package-checks.sh"

# The files of the server installed below ROOT: the program, the unit that
# starts it with its state directory and its secrets as credentials, and the
# options file the unit reads.
check_tree() {
    local root=$1 what=$2
    local unit=$root/usr/lib/systemd/system/qova-cloud.service
    [[ -f $unit ]] || unit=$root/lib/systemd/system/qova-cloud.service
    [[ -f $unit ]] || fail "$what: no systemd unit"
    [[ -x $root/usr/bin/qova-cloud ]] || fail "$what: no qova-cloud in /usr/bin"
    # shellcheck disable=SC2016 # systemd expands the variable, not this script
    grep -qxF 'ExecStart=/usr/bin/qova-cloud serve --data /var/lib/qova-cloud $QOVA_CLOUD_OPTIONS' \
        "$unit" || fail "$what: unexpected ExecStart: $(grep '^ExecStart=' "$unit")"
    grep -qx 'EnvironmentFile=-/etc/default/qova-cloud' "$unit" ||
        fail "$what: the unit does not read /etc/default/qova-cloud"
    [[ -f $root/etc/default/qova-cloud ]] || fail "$what: no /etc/default/qova-cloud"
    grep -qx 'QOVA_CLOUD_OPTIONS="--dashboard-port 8443"' "$root/etc/default/qova-cloud" ||
        fail "$what: /etc/default/qova-cloud does not open the dashboard"
    grep -qx 'DynamicUser=yes' "$unit" || fail "$what: the unit runs without a user of its own"
    grep -qx 'StateDirectory=qova-cloud' "$unit" || fail "$what: no state directory"
    grep -qx 'AmbientCapabilities=CAP_NET_BIND_SERVICE' "$unit" ||
        fail "$what: the unit lacks CAP_NET_BIND_SERVICE"
    grep -qx 'CapabilityBoundingSet=CAP_NET_BIND_SERVICE' "$unit" ||
        fail "$what: the unit may gain more than CAP_NET_BIND_SERVICE"
    local credential
    for credential in tls.crt tls.key database_password; do
        grep -qx "LoadCredential=$credential:/etc/qova-cloud/$credential" "$unit" ||
            fail "$what: the unit does not hand the server $credential"
    done
    # The optional one needs a fallback, or a missing file stops the unit.
    grep -q '^SetCredential=database_password:' "$unit" ||
        fail "$what: no fallback for the optional database password"
    grep -q '^SetCredential=tls\.' "$unit" && fail "$what: the certificate must not be optional"
    # A user namespace would confine CAP_NET_BIND_SERVICE to itself, and the
    # host's network namespace would not let it bind port 443.
    grep -q '^PrivateUsers=' "$unit" && fail "$what: the unit sets PrivateUsers="
    echo "$unit"
}

# 1. The component "cloud" alone, staged as a package build stages it.
DESTDIR=$tmp/install cmake --install "$build" --prefix /usr --component cloud >/dev/null
unit=$(check_tree "$tmp/install" "cmake --install")
[[ -z $(find "$tmp/install" -name 'qova-network-test*' -print -quit) ]] ||
    fail "cmake --install: the component cloud holds files of the probe"
pass "cmake --install: program, unit and options file in place"

check_unit "$unit"

# 2. The description of the operator API.
python3 "$here/check-operator-api.py" "$source_dir/docs/operator-api.yaml" >/dev/null ||
    fail "docs/operator-api.yaml"
pass "docs/operator-api.yaml parses and names a role for every operation"

# 3. The Debian package.
(cd "$tmp" && cpack --config "$build/CPackConfig-qova-cloud.cmake" -B "$tmp/deb" \
    -D CPACK_DEBIAN_COMPRESSION_TYPE=gzip >/dev/null) || fail "cpack"
deb=$(compgen -G "$tmp/deb/qova-cloud_*.deb" | head -n 1)
[[ -n $deb ]] || fail "cpack made no qova-cloud_*.deb"
[[ -z $(compgen -G "$tmp/deb/qova-network-test*.deb") ]] ||
    fail "the server's configuration also made the probe's package"
info=$(dpkg-deb -I "$deb")
field() { dpkg-deb -f "$deb" "$1"; }
[[ $(field Package) == qova-cloud ]] || fail "Package: $(field Package)"
version=$(grep -m1 'project(QovaNetworkTest VERSION' "$source_dir/CMakeLists.txt" |
    sed 's/.*VERSION \([0-9.]*\).*/\1/')
[[ $(field Version) == "$version" ]] || fail "Version: $(field Version), expected $version"
[[ $(field Architecture) == "$(dpkg --print-architecture)" ]] ||
    fail "Architecture: $(field Architecture)"
[[ -n $(field Maintainer) ]] || fail "no Maintainer"
[[ $(field Description) == *"Qova Network Test probes"* ]] ||
    fail "Description: $(field Description)"
[[ $(field Section) == net ]] || fail "Section: $(field Section)"
depends=$(field Depends)
needed=(libsodium23 libqt5sql5-sqlite libqt5sql5-psql libqt5core5a libqt5sql5 libssl3)
# Boost.System is header-only since 1.69; a package is needed only where
# the program still names the library.
if readelf -d "$build/bin/qova-cloud" | grep -q 'NEEDED.*libboost_system'; then
    needed+=(libboost-system)
fi
for package in "${needed[@]}"; do
    grep -q "\b$package" <<<"$depends" || fail "Depends lacks $package: $depends"
done
grep -q 'qova-network-test' <<<"$depends" && fail "the server depends on the probe: $depends"
for script in postinst prerm conffiles; do
    grep -q " $script" <<<"$info" || fail "no $script"
done
[[ $(dpkg-deb --ctrl-tarfile "$deb" | tar -xO ./conffiles) == /etc/default/qova-cloud ]] ||
    fail "/etc/default/qova-cloud is not a conffile"
contents=$(dpkg-deb -c "$deb")
for path in ./usr/bin/qova-cloud ./usr/lib/systemd/system/qova-cloud.service \
    ./etc/default/qova-cloud ./usr/share/doc/qova-cloud/cloud-server.md \
    ./usr/share/doc/qova-cloud/operator-api.yaml; do
    grep -q -- " $path\$" <<<"$contents" || fail "the package lacks $path"
done
grep -q 'qova-network-test' <<<"$contents" && fail "the server's package holds files of the probe"
grep -E '^-' <<<"$contents" | awk '{print $2}' | grep -v '^root/root$' |
    grep -q . && fail "files not owned by root in the package"
pass "package $(basename "$deb"): control fields and contents"

# 4. As root: unpack the package into a throw-away root and start its server
# once as its unit would: a user of its own, CAP_NET_BIND_SERVICE alone (it
# binds port 443, in a network namespace of its own), no new privileges, no
# memory both writable and executable (prctl PR_SET_MDWE, which exec keeps,
# as MemoryDenyWriteExecute= does; 157 is prctl on x86-64), umask 077, the
# unit's limits, the database in a state directory of its own and the
# certificate as credentials.
if [[ $(id -u) -ne 0 ]]; then
    echo "skip: starting the packaged server needs root"
    exit 0
fi
dpkg -x "$deb" "$tmp/root"
check_tree "$tmp/root" "package" >/dev/null
packaged=$tmp/root/usr/bin/qova-cloud
server_user=61236 # from the range systemd gives dynamic users
chmod 711 "$tmp"
openssl req -x509 -newkey ec -pkeyopt ec_paramgen_curve:P-256 -nodes -days 2 \
    -subj /CN=127.0.0.1 -addext subjectAltName=IP:127.0.0.1 \
    -keyout "$tmp/tls.key" -out "$tmp/tls.crt" 2>/dev/null || fail "openssl made no certificate"
mkdir "$tmp/credentials" "$tmp/state"
cp "$tmp/tls.crt" "$tmp/tls.key" "$tmp/credentials/"
printf '\n' >"$tmp/credentials/database_password" # the unit's fallback
chown -R "$server_user:$server_user" "$tmp/credentials" "$tmp/state"
chmod 400 "$tmp/credentials"/*
chmod 500 "$tmp/credentials"
chmod 700 "$tmp/state"
as_server() {
    setpriv --reuid="$server_user" --regid="$server_user" --clear-groups --no-new-privs -- "$@"
}

# The first accounts, made as the installation guide makes them.
declare -A token
for role in admin operator read-only; do
    if [[ $role == admin ]]; then
        token[$role]=$(as_server "$packaged" admin --data "$tmp/state" create-admin first-admin)
    else
        token[$role]=$(as_server "$packaged" admin --data "$tmp/state" add-operator "a-$role" "$role")
    fi
    [[ ${token[$role]} == qc_* ]] || fail "qova-cloud admin made no $role token: ${token[$role]}"
done
tenant=$(as_server "$packaged" admin --data "$tmp/state" add-tenant "First Tenant" first-tenant)
grep -q '^client_api_password=' <<<"$tenant" || fail "add-tenant printed no password: $tenant"

# The unit's 65536 open files, or what this machine allows below that.
nofile=$(ulimit -Hn)
[[ $nofile == unlimited ]] || ((nofile > 65536)) && nofile=65536
log=$tmp/server.log
unshare --net -- sh -c 'ip link set lo up && umask 077 && exec "$@"' sh \
    prlimit --nofile="$nofile" --nproc=256 -- \
    perl -e 'syscall(157, 65, 1, 0, 0, 0) == 0 or die "PR_SET_MDWE: $!"; exec @ARGV or die' -- \
    setpriv --reuid="$server_user" --regid="$server_user" --clear-groups \
    --inh-caps=-all,+net_bind_service --ambient-caps=-all,+net_bind_service \
    --bounding-set=-all,+net_bind_service --no-new-privs -- \
    env CREDENTIALS_DIRECTORY="$tmp/credentials" \
    "$packaged" serve --data "$tmp/state" --listen 127.0.0.1 --port 443 >"$log" 2>&1 &
server_pid=$!
for _ in $(seq 150); do
    grep -q 'qova-cloud listening on port' "$log" && break
    kill -0 "$server_pid" 2>/dev/null || break
    sleep 0.2
done
grep -q 'qova-cloud listening on port 443' "$log" || {
    cat "$log" >&2
    fail "the packaged server did not start listening on port 443"
}
in_server_net() { nsenter --net="/proc/$server_pid/ns/net" -- "$@"; }
api() {
    in_server_net curl -sS --cacert "$tmp/tls.crt" -o "$tmp/reply" -w '%{http_code}' "$@"
}
[[ $(api https://127.0.0.1/api/v1/probes) == 401 ]] ||
    fail "the operator API answered without a token"
status=$(api -H "Authorization: Bearer ${token[read-only]}" https://127.0.0.1/api/v1/tenants)
[[ $status == 200 ]] && grep -q '"apiUser":"first-tenant"' "$tmp/reply" ||
    fail "GET /api/v1/tenants: $status $(cat "$tmp/reply")"
[[ $(api -u "first-tenant:$(sed -n 's/^client_api_password=//p' <<<"$tenant")" \
    https://127.0.0.1/zezavive/v2/health) == 200 ]] ||
    fail "the client API refused the tenant's password: $(cat "$tmp/reply")"
pass "the packaged server answers over TLS on port 443 with the tokens and password it made"

# Every operation the description names, asked with each role's token: the
# server forbids exactly what the description says the role may not do.
in_server_net python3 "$here/check-operator-api.py" "$source_dir/docs/operator-api.yaml" \
    --server https://127.0.0.1 --cafile "$tmp/tls.crt" --admin "${token[admin]}" \
    --operator "${token[operator]}" --read-only "${token[read-only]}" ||
    fail "the server's roles differ from docs/operator-api.yaml"
pass "the roles in docs/operator-api.yaml are the server's"

stop_packaged "$server_pid" server "$log"
server_pid=
grep -q 'qova-cloud stopping on signal 15' "$log" || fail "no stop message: $(cat "$log")"
pass "the packaged server stops on SIGTERM"
