#!/usr/bin/env bash
# The Windows program as shipped (the folder scripts/build-windows.sh makes),
# under Wine, in daemon mode, against the loopback lab: the reference test
# servers, dnsmasq and the cloud simulator, in a private user and network
# namespace where the provider's built-in names and port 443 are the lab's
# own. The simulator speaks plain HTTP behind stunnel, which presents the
# server certificate together with the CA that signed it (see "The extra CA
# under Wine" in docs/windows.md for why the probe under Wine needs it sent).
# Checked: all twelve results reach the simulator, with plausible figures,
# and the shipped qova-readiness.exe reports from the history the program
# kept.
# Printed: the time from the daemon's start to the twelfth result, and the
# program's memory (VmRSS, VmHWM) at that point.
#
#   wine-lab.sh WINDOWS_BUILD_DIR [NATIVE_BUILD_DIR]
#
# NATIVE_BUILD_DIR (else QOVA_NATIVE_BUILD_DIR) holds the Linux
# qova-test-server and qova-cloud-sim in bin/; without it the check is
# skipped (exit 77).
set -euo pipefail
native_build=${2:-${QOVA_NATIVE_BUILD_DIR:-}}
if [[ -z $native_build ]]; then
    echo "No native build with the lab's servers (QOVA_NATIVE_BUILD_DIR): skipped." >&2
    exit 77
fi
windows_build=$(cd "$1" && pwd) native_build=$(cd "$native_build" && pwd)
self=$(realpath "$0")
cd "$(dirname "$self")/../.."
export LAB_BUILD_DIR=$native_build LAB_DOMAIN=qova.example LAB_PORT=443
export LAB_OUT=${LAB_OUT:-$windows_build/wine-lab}
# The simulator's own, plain port behind the TLS front on 443.
plain_port=18080
source scripts/lab/common.sh

if [[ ${LAB_INSIDE:-} != 1 ]]; then
    for program in qova-test-server qova-cloud-sim; do
        [[ -x $native_build/bin/$program ]] || { echo "no $native_build/bin/$program" >&2; exit 1; }
    done
    [[ -f $windows_build/qova-network-test/qova-network-test.exe ]] ||
        { echo "no Windows program folder in $windows_build" >&2; exit 1; }
    LAB_OUT=$(realpath -m "$LAB_OUT")
    # The namespace gets a /tmp of its own (below), which would hide it.
    [[ $LAB_OUT != /tmp/* ]] || { echo "LAB_OUT must lie outside /tmp" >&2; exit 1; }
    rm -rf "$LAB_OUT"
    mkdir -p "$LAB_OUT"
fi
lab_enter_loopback "$self" "$windows_build" "$native_build"

# A /tmp of its own: the Wine server of this prefix keeps its socket there,
# apart from the suites' server outside, whose sockets live in the host's
# network namespace.
mount -t tmpfs -o mode=1777 tmpfs /tmp
export WINEPREFIX=$LAB_OUT/wineprefix WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml="
unset WINEPATH QT_PLUGIN_PATH QT_QPA_PLATFORM

fail() {
    lab_log "FAILED: $*"
    lab_log "last lines of the program's log:"
    tail -n 40 "$LAB_OUT/probe.log" >&2 || true
    lab_log "last lines of the simulator's log:"
    tail -n 20 "$LAB_OUT/cloud-sim.log" >&2 || true
    exit 1
}
wine_down() {
    # Ends every Wine process of the prefix (the program and Wine's own
    # services), then the server, which lab_down stops by its PID.
    if [[ -n ${wineserver_pid:-} ]]; then wineserver -k 2>/dev/null || true; fi
    lab_down
}
trap wine_down EXIT

lab_up loopback
lab_start_test_servers
sed -e "s/@SERVER@/$LAB_SERVER_IP/g" -e "s/@API_PORT@/$LAB_PORT/g" scripts/lab/scenario.json \
    >"$LAB_OUT/scenario.json"
mkdir -p "$LAB_OUT/killswitch"
names=()
for name in api static prequal partner; do names+=(--cert-name "$name.$LAB_DOMAIN"); done
# RSA certificates, made here for the simulator to take up: with the ECDSA
# ones it would make, Wine now and then found the server certificate's
# signature invalid ("The signature of the certificate is invalid", 1 run
# in 7), while OpenSSL verified the very same chain.
(
    mkdir -p "$LAB_OUT/certs"
    cd "$LAB_OUT/certs"
    sans="DNS:localhost,IP:127.0.0.1"
    for name in api static prequal partner; do sans+=",DNS:$name.$LAB_DOMAIN"; done
    openssl req -x509 -newkey rsa:2048 -nodes -keyout ca.key -out ca.crt -days 2 \
        -subj "/CN=Qova Test CA" -addext basicConstraints=critical,CA:TRUE \
        -addext keyUsage=critical,keyCertSign,cRLSign
    printf '%s\n' basicConstraints=critical,CA:FALSE keyUsage=critical,digitalSignature,keyEncipherment \
        extendedKeyUsage=serverAuth "subjectAltName=$sans" >server.ext
    openssl req -newkey rsa:2048 -nodes -keyout server.key -out server.csr -subj /CN=localhost
    openssl x509 -req -in server.csr -CA ca.crt -CAkey ca.key -CAcreateserial -out server.crt \
        -days 2 -extfile server.ext
    openssl req -x509 -newkey rsa:2048 -nodes -keyout untrusted.key -out untrusted.crt -days 2 \
        -subj /CN=localhost -addext "subjectAltName=DNS:localhost,IP:127.0.0.1"
) >"$LAB_OUT/certs.log" 2>&1 || fail "the lab's certificates"
lab_start cloud-sim "$LAB_BUILD_DIR/bin/qova-cloud-sim" --bind "$LAB_SERVER_IP" --port "$plain_port" \
    --plain-http --cert-dir "$LAB_OUT/certs" "${names[@]}" --scenario "$LAB_OUT/scenario.json" \
    --immediate-once --killswitch-dir "$LAB_OUT/killswitch" --results-dir "$LAB_OUT/results" --summary
lab_wait_for "the cloud simulator" "listening on port" "$LAB_OUT/cloud-sim.log"

cat "$LAB_OUT/certs/server.crt" "$LAB_OUT/certs/ca.crt" >"$LAB_OUT/certs/server-chain.crt"
printf 'foreground = yes\npid =\n[cloud]\naccept = %s:%s\nconnect = %s:%s\ncert = %s\nkey = %s\n' \
    "$LAB_SERVER_IP" "$LAB_PORT" "$LAB_SERVER_IP" "$plain_port" "$LAB_OUT/certs/server-chain.crt" \
    "$LAB_OUT/certs/server.key" >"$LAB_OUT/stunnel.conf"
lab_start stunnel stunnel "$LAB_OUT/stunnel.conf"
lab_wait_for "the TLS front" "Configuration successful" "$LAB_OUT/stunnel.log"

# The prefix's server in the foreground, so that it is stopped by its PID.
started=$SECONDS
mkdir -p "$WINEPREFIX"
lab_start wineserver wineserver -f -p
wineserver_pid=$LAB_LAST_PID
wineboot -i </dev/null >"$LAB_OUT/wineboot.log" 2>&1 || fail "wineboot"
lab_log "Wine prefix ready in $((SECONDS - started)) s"

# The settings as an installation with a password leaves them, plus the
# lab's CA and the permission to test the loopback the servers share.
ca_file=$(winepath -w "$LAB_OUT/certs/ca.crt" 2>/dev/null)
cat >"$LAB_OUT/settings.reg" <<EOF
REGEDIT4

[HKEY_CURRENT_USER\\Software\\BrenvikInc\\Qova Network Test]
"verbose"="true"
"client_api_password"="$LAB_PASSWORD"
"allow_local_destinations"="true"
"extra_ca_file"="${ca_file//\\/\\\\}"
EOF
wine reg import "$LAB_OUT/settings.reg" </dev/null >"$LAB_OUT/reg.log" 2>&1 || fail "settings"

# A copy of the folder, so that what the program writes beside itself (the
# updater's launch copy) stays out of the shipped one.
cp -a "$windows_build/qova-network-test" "$LAB_OUT/program"
started=$SECONDS
lab_start probe wine "$LAB_OUT/program/qova-network-test.exe" -d
probe_pid=$LAB_LAST_PID

# Every test type reports (the NAT binding timeout test, with the server's
# 10 s cut-off, last); bounded, as the whole check must stay short.
while (($(lab_reported_types | wc -l) < ${#LAB_TYPES[@]})); do
    kill -0 "$probe_pid" 2>/dev/null || fail "the program ended"
    ((SECONDS - started < 240)) ||
        fail "after 240 s only: $(lab_reported_types | tr '\n' ' ')"
    sleep 1
done
elapsed=$((SECONDS - started))
# Wine turns the started process into the program itself: its /proc
# entry is the program's.
memory=$(awk '/^(Name|VmRSS|VmHWM):/ { printf " %s %s %s", $1, $2, $3 }' "/proc/$probe_pid/status")
lab_log "all twelve results under Wine after ${elapsed} s; the program:$memory"

python3 tests/windows/wine-lab-check.py "$LAB_OUT/results" || fail "implausible figures"

# The history the program kept, read by the shipped qova-readiness.exe: its
# exit status is the worst verdict (0 to 2), 3 with no data and 4 for a
# history it cannot read. A run's row is written as it ends, so the last ones
# may trail the posted results by a moment.
for attempt in {1..10}; do
    status=0
    wine "$LAB_OUT/program/qova-readiness.exe" --json </dev/null >"$LAB_OUT/readiness.json" \
        2>"$LAB_OUT/readiness.err" || status=$?
    if ((status <= 2)) && python3 -c 'import json, sys
report = json.load(open(sys.argv[1]))
sys.exit(0 if report["results"] >= 12 and len(report["verdicts"]) > 0 else 1)' "$LAB_OUT/readiness.json"
    then
        break
    fi
    ((attempt < 10)) || fail "qova-readiness.exe: status $status, $(head -c 300 "$LAB_OUT/readiness.err")"
    sleep 1
done
lab_log "qova-readiness.exe: overall $(python3 -c 'import json, sys
print(json.load(open(sys.argv[1]))["overall"])' "$LAB_OUT/readiness.json") from the kept history (status $status)"
lab_log "PASSED"
