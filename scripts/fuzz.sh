#!/usr/bin/env bash
# Builds the libFuzzer harnesses with clang, AddressSanitizer and
# UndefinedBehaviorSanitizer, runs each for a bounded time, then replays the
# committed corpus. Exits non-zero on any finding; the input that found it is
# kept under $FUZZ_BUILD_DIR/fuzz-artifacts/.
#
#   scripts/fuzz.sh                  every harness, FUZZ_SECONDS (20) each
#   scripts/fuzz.sh udpping dns...   only the harnesses named
#   scripts/fuzz.sh --seeds          rewrite the seeds in fuzz/corpus from the
#                                    reference servers, then fuzz
#
# FUZZ_SECONDS: time per harness; FUZZ_JOBS: build jobs (2);
# FUZZ_BUILD_DIR: build folder (build-fuzz).
set -euo pipefail
cd "$(dirname "$0")/.."

seconds=${FUZZ_SECONDS:-20}
build=${FUZZ_BUILD_DIR:-build-fuzz}
jobs=${FUZZ_JOBS:-2}
seeds=OFF
selected=()
for arg in "$@"; do
    case $arg in
    --seeds) seeds=ON ;;
    -*) echo "unknown option $arg" >&2; exit 2 ;;
    *) selected+=("$arg") ;;
    esac
done

launcher=()
command -v ccache >/dev/null && launcher=(-DCMAKE_CXX_COMPILER_LAUNCHER=ccache)
CC=clang CXX=clang++ cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Debug \
    -DQOVA_FUZZ=ON -DQOVA_BUILD_TESTS=$seeds "${launcher[@]}" >/dev/null
cmake --build "$build" -j"$jobs" --target qova-fuzz-harnesses
if [[ $seeds == ON ]]; then
    cmake --build "$build" -j"$jobs" --target qova-fuzz-seeds
    "$build/fuzz/qova-fuzz-seeds" fuzz/corpus
fi

# Qt is built without frame pointers: the leak suppressions see the Qt frames
# only with the slow unwinder, which cuts the JSON harnesses' speed forty-fold.
# So the fuzzing runs without leak checks, and the replay afterwards checks
# every input that fuzzing kept for leaks.
fuzz_asan_options=${ASAN_OPTIONS:+$ASAN_OPTIONS:}detect_leaks=0
replay_asan_options=${ASAN_OPTIONS:+$ASAN_OPTIONS:}detect_leaks=1:fast_unwind_on_malloc=0
export LSAN_OPTIONS=${LSAN_OPTIONS:-suppressions=$PWD/fuzz/lsan.supp}
export UBSAN_OPTIONS=${UBSAN_OPTIONS:-halt_on_error=1:print_stacktrace=1}

if ((${#selected[@]} == 0)); then
    for corpus in fuzz/corpus/*/; do
        selected+=("$(basename "$corpus")")
    done
fi

artifacts=$build/fuzz-artifacts
mkdir -p "$artifacts"
failed=()
for name in "${selected[@]}"; do
    harness=$build/fuzz/fuzz_$name
    corpus=fuzz/corpus/$name
    work=$build/fuzz-corpus/$name
    if [[ ! -x $harness || ! -d $corpus ]]; then
        echo "No harness or corpus for \"$name\"" >&2
        failed+=("$name")
        continue
    fi
    mkdir -p "$work"
    echo "== $name: fuzzing for $seconds s"
    # New inputs go to the work folder; the committed corpus only seeds.
    if ! ASAN_OPTIONS=$fuzz_asan_options "$harness" -max_total_time="$seconds" -timeout=10 \
        -rss_limit_mb=2048 -print_final_stats=1 -artifact_prefix="$artifacts/${name}-" "$work" "$corpus" \
        >"$build/fuzz-$name.log" 2>&1; then
        tail -n 60 "$build/fuzz-$name.log"
        failed+=("$name")
        continue
    fi
    grep -E '^stat::number_of_executed_units|^#[0-9]+.*DONE' "$build/fuzz-$name.log" || true
    echo "== $name: replaying the corpus and what fuzzing kept"
    if ! ASAN_OPTIONS=$replay_asan_options "$harness" -runs=0 -timeout=10 -artifact_prefix="$artifacts/${name}-" "$work" "$corpus" \
        >"$build/replay-$name.log" 2>&1; then
        tail -n 60 "$build/replay-$name.log"
        failed+=("$name")
    fi
done

if ((${#failed[@]})); then
    echo "Fuzzing found problems in: ${failed[*]} (inputs in $artifacts)" >&2
    exit 1
fi
echo "All harnesses ran clean."
