#!/usr/bin/env bash
# Builds the libFuzzer targets of fuzz/ with clang and the address and undefined-behaviour
# sanitizers, and runs each for a bounded time from its seed corpus (fuzz/corpus/NAME).
#   scripts/ci-fuzz.sh [SECONDS_EACH]      (default 10; FUZZ_BUILD_DIR, default build-fuzz)
# A finding fails the run; its input is left in the build folder as crash-*, to be kept in
# fuzz/regressions/NAME, which the normal suite replays (tests/fuzz).
set -euo pipefail
cd "$(dirname "$0")/.."
root="$(pwd)"
seconds="${1:-10}"
build="${FUZZ_BUILD_DIR:-build-fuzz}"
jobs="${JOBS:-$(nproc)}"
CC="${FUZZ_CC:-clang-14}" CXX="${FUZZ_CXX:-clang++-14}" cmake -S . -B "$build" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DKAVLO_FUZZ=ON >/dev/null
cmake --build "$build" -j "$jobs" --target kavlo_fuzzers
failed=0
export ASAN_OPTIONS=detect_leaks=1
export UBSAN_OPTIONS="halt_on_error=1:print_stacktrace=1:suppressions=$root/fuzz/ubsan.supp"
for corpus in fuzz/corpus/*/; do
    name="$(basename "$corpus")"
    work="$build/fuzz/$name"
    mkdir -p "$work/corpus"
    echo "fuzz: $name for ${seconds}s"
    if ! (cd "$work" && "../fuzz_$name" -max_total_time="$seconds" -rss_limit_mb=2048 -timeout=10 \
            -print_final_stats=1 corpus "$root/$corpus" >log.txt 2>&1); then
        echo "fuzz: $name found a fault:"
        tail -n 40 "$work/log.txt"
        failed=1
    else
        grep -E "^#[0-9]+.*DONE" "$work/log.txt" | tail -n 1
    fi
done
exit "$failed"
