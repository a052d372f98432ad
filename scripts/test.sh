#!/usr/bin/env bash
# Installs what is needed, builds with AddressSanitizer and
# UndefinedBehaviorSanitizer, and runs every test suite through CTest.
# Suites labelled "lab" build network namespaces and need root.
set -euo pipefail
cd "$(dirname "$0")/.."

scripts/install-deps.sh ccache
build=${BUILD_DIR:-build-test}
# A compiler cache that outlives the clone: paths are taken relative to the
# checkout, so another clone of the same sources hits it too.
export CCACHE_DIR=${CCACHE_DIR:-$HOME/.cache/qova-ccache} CCACHE_BASEDIR=$PWD CCACHE_NOHASHDIR=1
cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Debug -DQOVA_SANITIZE=ON \
    -DCMAKE_CXX_COMPILER_LAUNCHER=ccache
cmake --build "$build" -j"$(nproc)"
ctest_args=(--output-on-failure -j2)
if [[ $(id -u) -ne 0 ]]; then
    echo "Not root: skipping the network-namespace lab suites."
    ctest_args+=(-LE lab)
fi
cd "$build"
ctest "${ctest_args[@]}" "$@"
# Then every parser of outside input under libFuzzer, briefly.
cd - >/dev/null
FUZZ_SECONDS=${FUZZ_SECONDS:-15} scripts/fuzz.sh
# Then the Windows build and its suites under Wine (QOVA_SKIP_WINDOWS=1 skips).
if [[ ${QOVA_SKIP_WINDOWS:-0} != 1 ]]; then
    scripts/test-windows.sh
fi
