#!/usr/bin/env bash
# How many polls and result posts one qova-cloud process answers on this
# machine over kept-alive TLS, with their latency, on SQLite and on a private
# PostgreSQL. A benchmark, not a test: it prints figures and judges nothing.
# The load generator (wrk) shares the machine with the server.
#
#   scripts/bench-cloud.sh [SECONDS] [CONNECTIONS]
set -euo pipefail
cd "$(dirname "$0")/.."
source scripts/lab/bench-common.sh
seconds=${1:-20} connections=${2:-64}
scripts/install-deps.sh wrk ccache curl
build=${BENCH_BUILD_DIR:-build-bench}
bench_build "$build" qova-cloud
bin=$PWD/$build/bin/qova-cloud
work=$(mktemp -d)
# The private PostgreSQL runs as its own user, which must reach its folder.
chmod 755 "$work"
server_pid=
cleanup() {
    [[ -n $server_pid ]] && { kill "$server_pid" 2>/dev/null || true; wait "$server_pid" 2>/dev/null || true; }
    tests/cloud-server/postgres.sh stop "$work/pg" >/dev/null 2>&1 || true
    rm -rf "$work"
}
trap cleanup EXIT
bench_certificates "$work"
code=3b000000-0000-4000-8000-0000000000be
password=bench-password-0123456789
basic=$(printf 'bench:%s' "$password" | base64 -w0)
document=$(printf '{"system_test_code":"%s","test_code":"%s","client_version":"2.0.3","test_note":"","destination":"192.0.2.1","loss_ratio":0.004,"received_count":249,"sent_count":250,"rtt_min":11.2,"rtt_avg":12.9,"rtt_max":31.5,"rtt_stddev":2.4,"port":5061,"timestamp":"2026-12-16T00:00:00Z"}' \
    "$code" "11111111-2222-4333-8444-555555555555")
cat >"$work/post.lua" <<LUA
wrk.method = "POST"
wrk.body = '$document'
wrk.headers["Content-Type"] = "application/json"
wrk.headers["Authorization"] = "Basic $basic"
LUA

run() {
    local engine=$1 port=$2
    local db=(--data "$work/$engine")
    if [[ $engine == postgresql ]]; then
        tests/cloud-server/postgres.sh start "$work/pg" 25499 >/dev/null
        db=(--database "$(cat "$work/pg/url")")
    fi
    "$bin" admin "${db[@]}" add-tenant Bench bench "$password" >/dev/null
    "$bin" "${db[@]}" --cert "$work/server.crt" --key "$work/server.key" --listen 127.0.0.1 \
        --port "$port" --connections-per-address 1000 >"$work/$engine.log" 2>&1 &
    server_pid=$!
    for _ in {1..100}; do grep -q "listening" "$work/$engine.log" && break; sleep 0.1; done
    local url=https://127.0.0.1:$port
    curl -sf --cacert "$work/ca.crt" -H "Authorization: Basic $basic" \
        "$url/zezavive/v2/probes/$code/requests" >/dev/null
    echo "== $engine: polls (GET probes/{code}/requests, nothing ordered), $connections connections, $seconds s"
    wrk -t2 -c"$connections" -d"${seconds}s" --latency -H "Authorization: Basic $basic" \
        "$url/zezavive/v2/probes/$code/requests" | grep -E "Requests/sec|Latency|50%|99%|Non-2xx|errors"
    echo "== $engine: result posts (POST udpping/, $(printf %s "$document" | wc -c) bytes), $connections connections, $seconds s"
    wrk -t2 -c"$connections" -d"${seconds}s" --latency -s "$work/post.lua" \
        "$url/zezavive/udpping/" | grep -E "Requests/sec|Latency|50%|99%|Non-2xx|errors"
    kill "$server_pid"
    wait "$server_pid" 2>/dev/null || true
    server_pid=
}
run sqlite 18601
run postgresql 18602
