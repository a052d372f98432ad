#!/usr/bin/env bash
# Two qova-cloud instances on one PostgreSQL behind HAProxy (from
# scripts/lab/multi-instance.sh): an order placed through A reaches a poll
# through B, a kill switch engaged through one is read through the other,
# and with A killed the front carries on through B.
#
#   multi-instance-test.sh QOVA_CLOUD_BINARY DIR
set -euo pipefail
here=$(cd "$(dirname "$0")/../.." && pwd)
binary=${1:?qova-cloud binary} dir=${2:?folder}
lab=$here/scripts/lab/multi-instance.sh
trap '[[ -n ${KEEP_LAB:-} ]] || "$lab" stop "$dir"' EXIT
"$lab" start "$dir" "$binary" 18720
# shellcheck disable=SC1091
source "$dir/lab.env"
token=$("$binary" admin --database "$DATABASE_URL" create-admin lab-admin | grep -o 'qc_[A-Za-z0-9_-]*' | head -1)
[[ -n $token ]] || { echo "no admin token"; exit 1; }
code=6e0c1d2e-3a4b-4c5d-8e6f-708192a3b4c5
fail() { echo "FAIL: $*"; exit 1; }
# curl as the probe and as an operator, to one port; prints the status, the
# body goes to $dir/body.
as_probe() { curl -sS -o "$dir/body" -w '%{http_code}' --cacert "$CA_FILE" -u "$TENANT_USER:$TENANT_PASSWORD" "https://localhost:$1$2"; }
as_operator() {
    curl -sS -o "$dir/body" -w '%{http_code}' --cacert "$CA_FILE" -H "Authorization: Bearer $token" \
        -H 'Content-Type: application/json' -X "$2" ${4:+-d "$4"} "https://localhost:$1$3"
}
killswitch() { curl -sS -o /dev/null -w '%{http_code}' --cacert "$CA_FILE" "https://localhost:$1/zlkkillswitch/$code"; }
# Bounded wait for a command's output to be the expected one.
eventually() {
    local expected=$1; shift
    for _ in {1..100}; do [[ $("$@") == "$expected" ]] && return 0; sleep 0.1; done
    return 1
}

poll=/zezavive/v2/probes/$code/requests
[[ $(as_probe "$B_PORT" "$poll") == 200 ]] || fail "first poll through B"
[[ $(as_operator "$A_PORT" POST /api/v1/orders "{\"probe\": \"$code\", \"request\": \"TST_NETINFO\", \"arguments\": \"\"}") == 201 ]] ||
    fail "order through A: $(cat "$dir/body")"
order=$(python3 -c 'import json,sys; print(json.load(open(sys.argv[1]))["items"][0]["id"])' "$dir/body")
polled_order() { as_probe "$B_PORT" "$poll" >/dev/null; grep -o "\"id\":\"$order\"" "$dir/body" || true; }
eventually "\"id\":\"$order\"" polled_order || fail "the order placed through A did not reach a poll through B"
echo "ok: an order placed through A reached a poll through B"

[[ $(killswitch "$B_PORT") == 404 ]] || fail "kill switch engaged before the test"
[[ $(as_operator "$A_PORT" PUT "/api/v1/killswitches/$code") == 200 ]] || fail "engage through A"
eventually 200 killswitch "$B_PORT" || fail "the kill switch engaged through A is not read through B"
[[ $(as_operator "$B_PORT" DELETE "/api/v1/killswitches/$code") == 200 ]] || fail "release through B"
eventually 404 killswitch "$A_PORT" || fail "the release through B is not read through A"
echo "ok: kill switches engaged and released across the instances"

front_ok() { as_probe "$FRONT_PORT" "$poll" 2>/dev/null || true; }
eventually 200 front_ok || fail "poll through HAProxy"
# A may have been down once already, while it was starting.
a_down() { grep -c "Server cloud/a is DOWN" "$(dirname "$CA_FILE")/haproxy.log" || true; }
downs=$(a_down)
kill -9 "$A_PID"
# After HAProxy's check has taken A out (two failed checks, 500 ms apart),
# every new connection goes to B.
eventually $((downs + 1)) a_down || fail "HAProxy's check did not take A out"
for _ in {1..10}; do
    status=$(front_ok)
    [[ $status == 200 ]] || fail "a poll through HAProxy failed with A gone: $status"
done
echo "ok: with A killed, polls through HAProxy reach B"
echo "1 passed, 0 failed"
