#!/usr/bin/env bash
# A fleet of probes (qova-swarm) against one qova-cloud on loopback, on SQLite
# or on a private PostgreSQL, with the server's CPU and memory. A benchmark,
# not a test: it prints figures and judges nothing. Swarm and server share
# this machine.
#
#   scripts/bench-swarm.sh sqlite|postgresql [qova-swarm options...]
#   e.g. scripts/bench-swarm.sh postgresql --probes 10000 --start-window 30 --duration 120
#        scripts/bench-swarm.sh sqlite --probes 10000 --storm
set -euo pipefail
cd "$(dirname "$0")/.."
source scripts/lab/bench-common.sh
engine=${1:?sqlite or postgresql}
shift
build=${BENCH_BUILD_DIR:-build-bench}
if [[ -z ${BENCH_NO_BUILD:-} ]]; then
    scripts/install-deps.sh ccache >/dev/null
    bench_build "$build" qova-cloud qova-swarm
fi
bin=$PWD/$build/bin
work=$(mktemp -d)
chmod 755 "$work"
server_pid=
cleanup() {
    [[ -n $server_pid ]] && { kill "$server_pid" 2>/dev/null || true; wait "$server_pid" 2>/dev/null || true; }
    tests/cloud-server/postgres.sh stop "$work/pg" >/dev/null 2>&1 || true
    rm -rf "$work"
}
trap cleanup EXIT
bench_certificates "$work"
password=swarm-password-0123456789
db=(--data "$work/sqlite")
if [[ $engine == postgresql ]]; then
    tests/cloud-server/postgres.sh start "$work/pg" "${BENCH_PG_PORT:-25498}" >/dev/null
    db=(--database "$(cat "$work/pg/url")")
fi
"$bin/qova-cloud" admin "${db[@]}" add-tenant Swarm swarm "$password" >/dev/null
# BENCH_PORT and BENCH_PG_PORT keep two runs on one machine apart.
port=${BENCH_PORT:-18611}
# Every probe holds a connection, all from 127.0.0.1.
ulimit -n "$(ulimit -Hn)"
"$bin/qova-cloud" "${db[@]}" --cert "$work/server.crt" --key "$work/server.key" --listen 127.0.0.1 \
    --port "$port" --connections-per-address 1000000 ${BENCH_SERVER_OPTIONS:-} >"$work/server.log" 2>&1 &
server_pid=$!
for _ in {1..100}; do grep -q "listening" "$work/server.log" && break; sleep 0.1; done
# A port taken by another run would have the swarm measure that one.
grep -q "listening" "$work/server.log" || { cat "$work/server.log" >&2; exit 1; }
echo "== $engine, load average $(cut -d' ' -f1-3 /proc/loadavg), $(nproc) cores shared with the swarm"
"$bin/qova-swarm" --port "$port" --ca "$work/ca.crt" --user swarm --password "$password" \
    --server-pid "$server_pid" "$@" || true
grep -c "Query failed" "$work/server.log" | sed 's/^/server log, failed queries: /' || true
# BENCH_SERVER_LOG keeps the server's log for a closer look.
[[ -n ${BENCH_SERVER_LOG:-} ]] && cp "$work/server.log" "$BENCH_SERVER_LOG"
# What the server holds after the run: every 201 must be a row.
if [[ $engine == postgresql ]]; then
    rows=$(psql "$(cat "$work/pg/url")" -Atc "SELECT COUNT(*) FROM results" 2>/dev/null || echo "?")
else
    rows=$(python3 -c 'import sqlite3,sys; print(sqlite3.connect(sys.argv[1]).execute("SELECT COUNT(*) FROM results").fetchone()[0])' "$work/sqlite/qova-cloud.sqlite" 2>/dev/null || echo "?")
fi
echo "results stored in the database: $rows"
