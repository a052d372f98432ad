#!/usr/bin/env bash
# The real probe daemon against qova-cloud, end to end, on a private loopback
# (an unprivileged user and network namespace, so the provider's built-in
# names and port 443 are the lab's own): the tenant and its destinations are
# made with the admin command, the twelve test types and a repeating UDP
# ping are ordered through the operator API, and then:
#   - every one of the twelve results is stored by the server;
#   - every order's acknowledgement is recorded (immediate ones ACKNOWLEDGED,
#     the repeating one PENDING);
#   - the repeating order, cancelled mid-way, is stopped by the probe and
#     closed once it has acknowledged the stop;
#   - a second probe that comes with another tenant's credentials and the
#     first one's system code is refused (403);
#   - the probe's kill switch, engaged through the API, puts it into
#     hibernation at its next read, and released, the file is gone again;
#   - the server's verdicts agree with the probe's own report.
#
#   cloud-e2e.sh BUILD_DIR sqlite|postgresql [POSTGRES_DIR]
set -euo pipefail
build=$(cd "$1" && pwd) engine=$2 postgres_dir=${3:-}
cd "$(dirname "$0")/../.."
export LAB_BUILD_DIR=$build LAB_DOMAIN=qova.example LAB_PORT=443
export LAB_OUT=${LAB_OUT:-$build/cloud-e2e-$engine}
source scripts/lab/common.sh
source scripts/lab/cloud.sh

if [[ ${LAB_INSIDE:-} != 1 ]]; then
    rm -rf "$LAB_OUT"
    mkdir -p "$LAB_OUT"
    if [[ $engine == postgresql ]]; then
        # A database of its own on the suites' private server, reached
        # through its socket folder, which the namespace sees.
        url=$(cat "$postgres_dir/socket-url")
        bin=$(ls -d /usr/lib/postgresql/*/bin | sort -V | tail -1)
        port=${url##*:}; port=${port%%/*}
        "$bin/dropdb" --if-exists -h "$postgres_dir" -p "$port" -U qova qova_e2e
        "$bin/createdb" -h "$postgres_dir" -p "$port" -U qova qova_e2e
        export LAB_DATABASE=${url/\/qova\?//qova_e2e?}
    fi
fi
lab_enter_loopback "$0" "$@"

fail() {
    lab_log "FAILED: $*"
    lab_log "last lines of the probe's log:"
    tail -n 30 "$LAB_OUT/probe.log" >&2 || true
    lab_log "last lines of qova-cloud's log:"
    tail -n 30 "$LAB_OUT/cloud.log" >&2 || true
    exit 1
}
trap 'lab_down' EXIT

lab_up loopback
lab_start_test_servers
lab_start_cloud
lab_start_probe daemon
probe_pid=$LAB_LAST_PID
lab_order_and_watch
code=$LAB_PROBE_CODE
lab_log "engine $engine; probe $code"

# Every test type reports (the NAT binding timeout test, some 2 minutes, last).
started=$SECONDS
while (($(lab_reported_types | wc -l) < ${#LAB_TYPES[@]})); do
    kill -0 "$probe_pid" 2>/dev/null || fail "the probe ended"
    ((SECONDS - started < 300)) || fail "after 300 s only: $(lab_reported_types | tr '\n' ' ')"
    sleep 2
done
lab_log "all twelve test types stored after $((SECONDS - started)) s"

orders() { lab_cloudctl call GET "/api/v1/orders?probe=$code&limit=100"; }
check_orders() {
    orders | python3 -c '
import json, sys
items = json.load(sys.stdin)["items"]
want = sys.argv[1]
states = {(o["requestType"], o["request"]): o["executionState"] for o in items}
immediate = [s for (kind, _), s in states.items() if kind == "IMMEDIATE"]
repeating = [s for (kind, _), s in states.items() if kind == "SCHEDULED"]
ok = len(immediate) == 12 and all(s == "ACKNOWLEDGED" for s in immediate) and repeating == [want]
print(states)
sys.exit(0 if ok else 1)' "$1"
}
for ((i = 0; i < 60; i++)); do check_orders PENDING >/dev/null && break; sleep 1; done
check_orders PENDING >&2 || fail "the acknowledgements were not all recorded"
lab_log "acknowledgements recorded: twelve ACKNOWLEDGED, the repeating order PENDING"

# Cancel the repeating order: the probe stops it at its next poll.
repeating=$(orders | python3 -c '
import json, sys
print([o["id"] for o in json.load(sys.stdin)["items"] if o["requestType"] == "SCHEDULED"][0])')
lab_cloudctl call POST "/api/v1/orders/$repeating/cancel" --expect 200 >/dev/null
for ((i = 0; i < 90; i++)); do
    lab_cloudctl call GET "/api/v1/orders/$repeating" |
        python3 -c 'import json,sys; o=json.load(sys.stdin); sys.exit(0 if not o["open"] and o["executionStates"][-1]["executionState"] == "ACKNOWLEDGED" else 1)' &&
        break
    sleep 1
done
grep -q "Scheduled command finished running" "$LAB_OUT/probe.log" ||
    fail "the probe did not stop the cancelled order"
lab_log "the cancelled order was stopped by the probe and closed"

# A second tenant's credentials cannot speak for this probe.
lab_cloud_admin add-tenant Other other "other-tenant-password-0123" >/dev/null
home2=$LAB_OUT/probe2-home
mkdir -p "$home2/BrenvikInc"
(
    umask 077
    printf '[General]\nverbose=true\nextra_ca_file=%s\nclient_api_user=other\nclient_api_password=%s\nsystem_test_code=%s\nallow_local_destinations=true\n' \
        "$LAB_OUT/certs/ca.crt" "other-tenant-password-0123" "$code" >"$home2/BrenvikInc/Qova Network Test.conf"
)
base="https://api.$LAB_DOMAIN:$LAB_PORT/zezavive/"
lab_start probe2 env XDG_CONFIG_HOME="$home2" ZEZAVIVE_API_URL="${base}v2/" \
    ZEZAVIVE_RESULT_INGESTER_URL="$base" ZEZAVIVE_SYSCODE_HASHMAP_URL="$base" \
    "$LAB_BUILD_DIR/bin/qova-network-test" -d
for ((i = 0; i < 90; i++)); do
    grep -q "belongs to another tenant" "$LAB_OUT/probe2.log" && break
    sleep 1
done
grep -q "belongs to another tenant" "$LAB_OUT/probe2.log" ||
    fail "the second tenant's probe was not refused"
# Read whole before matching: grep -q would close the pipe under the writer.
owner=$(lab_cloudctl call GET "/api/v1/probes/$code")
grep -q '"name": "Lab"' <<<"$owner" || fail "the probe changed tenants"
lab_log "a probe with the second tenant's credentials was refused (403)"

# The kill switch: engaged, the probe hibernates at its next read.
lab_cloudctl call PUT "/api/v1/killswitches/$code" --expect 200 >/dev/null
for ((i = 0; i < 90; i++)); do
    grep -q "Killswitch engaged for https://static.$LAB_DOMAIN/zlkkillswitch/$code" \
        "$LAB_OUT/probe.log" && break
    sleep 1
done
grep -q "Going into hibernation" "$LAB_OUT/probe.log" ||
    fail "the probe did not hibernate"
lab_cloudctl call DELETE "/api/v1/killswitches/$code" --expect 200 >/dev/null
python3 - "$LAB_OUT/certs/ca.crt" "$code" <<'PY' || fail "the released kill switch still answers"
import ssl, sys, urllib.request, urllib.error
context = ssl.create_default_context(cafile=sys.argv[1])
try:
    urllib.request.urlopen("https://static.qova.example/zlkkillswitch/" + sys.argv[2],
                           context=context, timeout=10)
    sys.exit(1)
except urllib.error.HTTPError as error:
    sys.exit(0 if error.code == 404 else 1)
PY
lab_log "the kill switch engaged (the probe hibernated) and released (404 again)"

lab_cloud_readiness || fail "the server's verdicts differ from the probe's"
lab_log "PASSED ($engine)"
