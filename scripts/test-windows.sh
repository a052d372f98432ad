#!/usr/bin/env bash
# Cross-builds the probe and its Windows suites (scripts/build-windows.sh
# --tests), then runs the suites under Wine in a private prefix below the
# build folder. The reference servers and the HTTPS simulator the suites
# start listen on the loopback only.
set -euo pipefail
cd "$(dirname "$0")/.."

build=${BUILD_DIR:-build-windows}
BUILD_DIR=$build scripts/build-windows.sh --tests

prefix=$(realpath "$build")/wineprefix
export WINEPREFIX=$prefix WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml="
stop_wine() { WINEPREFIX=$prefix wineserver -k 2>/dev/null || true; }
trap stop_wine EXIT
# One start-up of the prefix before the suites, so that parallel suites do
# not race to create it.
started=$SECONDS
wineboot -i >/dev/null 2>&1 || true
wineserver -w
echo "Wine prefix ready in $((SECONDS - started)) s"

cd "$build"
ctest --output-on-failure -j2 "$@"
