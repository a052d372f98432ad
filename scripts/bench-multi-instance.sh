#!/usr/bin/env bash
# A fleet (qova-swarm) through HAProxy onto two qova-cloud instances sharing
# one PostgreSQL (scripts/lab/multi-instance.sh); halfway through, instance A
# is killed. The probe does not retry a failed post, so the result posts the
# swarm counts as failed are the ones lost; every 201 must be a row. A
# benchmark: it prints figures and judges nothing.
#
#   scripts/bench-multi-instance.sh [PROBES] [SECONDS] [SPEED]
set -euo pipefail
cd "$(dirname "$0")/.."
source scripts/lab/bench-common.sh
probes=${1:-2000} seconds=${2:-60} speed=${3:-10}
build=${BENCH_BUILD_DIR:-build-bench}
if [[ -z ${BENCH_NO_BUILD:-} ]]; then
    scripts/install-deps.sh ccache >/dev/null
    bench_build "$build" qova-cloud qova-swarm
fi
bin=$PWD/$build/bin
work=$(mktemp -d)
# The private PostgreSQL runs as its own user, which must reach its folder.
chmod 755 "$work"
trap 'scripts/lab/multi-instance.sh stop "$work/lab"; rm -rf "$work"' EXIT
ulimit -n "$(ulimit -Hn)"
scripts/lab/multi-instance.sh start "$work/lab" "$bin/qova-cloud" 18740
# shellcheck disable=SC1091
source "$work/lab/lab.env"
echo "== $probes probes through HAProxy at speed $speed for $seconds s; A killed at $((seconds / 2)) s;" \
    "load average $(cut -d' ' -f1-3 /proc/loadavg)"
"$bin/qova-swarm" --port "$FRONT_PORT" --ca "$CA_FILE" --user "$TENANT_USER" \
    --password "$TENANT_PASSWORD" --probes "$probes" --start-window 10 --duration "$seconds" \
    --speed "$speed" --server-pid "$B_PID" >"$work/swarm.out" 2>&1 &
swarm=$!
sleep $((12 + seconds / 2))
kill -9 "$A_PID"
echo "A killed at $(date -u +%T)"
wait "$swarm" || true
cat "$work/swarm.out"
echo "results stored in the database: $(psql "$DATABASE_URL" -Atc 'SELECT COUNT(*) FROM results')"
