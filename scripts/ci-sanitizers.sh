#!/usr/bin/env bash
# The sanitizer stage of CI: the whole suite built with AddressSanitizer and
# UndefinedBehaviorSanitizer, and the tests that work across threads built with ThreadSanitizer.
# Each build has a folder of its own next to the plain one; ccache shares the compiler's work.
#   scripts/ci-sanitizers.sh            both builds
#   scripts/ci-sanitizers.sh asan|tsan  one of them
set -euo pipefail
cd "$(dirname "$0")/.."
root="$PWD"
jobs="${JOBS:-$(nproc)}"
# Warnings are enforced by the plain build; instrumented code makes GCC warn falsely
# (-Wmaybe-uninitialized inside <regex>).
werror=OFF
which="${1:-all}"

# The tests that run work on other threads: the task pool, the document stores, the event logs,
# the picture downloader, the file stores, push messaging and the links.
tsan_tests='^(test_tasks|test_docstore_.*|test_analytics.*|test_images|test_image_loader|test_filestore|test_push|test_links)$'

configure_and_build() {  # folder, sanitizer flags, targets...
    local dir="$1" flags="$2"
    shift 2
    cmake -S . -B "$dir" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DKAVLO_WERROR="$werror" \
        -DCMAKE_CXX_FLAGS="$flags -fno-omit-frame-pointer" -DCMAKE_C_FLAGS="$flags -fno-omit-frame-pointer" \
        -DCMAKE_EXE_LINKER_FLAGS="$flags" -DCMAKE_SHARED_LINKER_FLAGS="$flags" >/dev/null
    cmake --build "$dir" -j "$jobs" ${1:+--target "$@"}
}

if [ "$which" = all ] || [ "$which" = asan ]; then
    echo "== AddressSanitizer + UndefinedBehaviorSanitizer: the whole suite"
    # Leaks are reported for our code; the suppressions name only third-party libraries. The
    # options hold for the build too: it runs the instrumented app to draw the metainfo's
    # screenshots.
    export ASAN_OPTIONS="detect_leaks=1:abort_on_error=1:strict_string_checks=1:detect_stack_use_after_return=1"
    export LSAN_OPTIONS="suppressions=$root/scripts/sanitizers/lsan.supp:print_suppressions=0"
    export UBSAN_OPTIONS="print_stacktrace=1:halt_on_error=1"
    configure_and_build build-asan "-fsanitize=address,undefined -fno-sanitize-recover=undefined"
    # As in make test, a failed test runs once more before it counts; both runs stay in the log.
    # The install tree and the package are checked on the plain build; here they would only
    # rebuild and package the instrumented programs.
    (cd build-asan && ctest --output-on-failure --repeat until-pass:2 -j "$jobs" --timeout 600 \
        -LE '^(install|window)$')
    # The window tests (CTest label "window") open a real window: SDL unloads the GL driver
    # before the process ends, so the driver's leaks are reported from an unknown module that no
    # suppression can name. They run with every other check on and leak detection off.
    ASAN_OPTIONS="${ASAN_OPTIONS/detect_leaks=1/detect_leaks=0}" \
        bash -c 'cd build-asan && ctest --output-on-failure --repeat until-pass:2 -j 2 --timeout 600 -L "^window$"'
    unset ASAN_OPTIONS LSAN_OPTIONS UBSAN_OPTIONS
fi

if [ "$which" = all ] || [ "$which" = tsan ]; then
    echo "== ThreadSanitizer: the tests that work across threads"
    configure_and_build build-tsan "-fsanitize=thread" \
        test_tasks test_docstore_values test_docstore_adapters test_docstore_client test_analytics \
        test_analytics_postgres test_images test_image_loader test_filestore test_push test_links
    export TSAN_OPTIONS="halt_on_error=1:second_deadlock_stack=1:suppressions=$root/scripts/sanitizers/tsan.supp"
    (cd build-tsan && ctest --output-on-failure --repeat until-pass:2 -j "$jobs" --timeout 600 -R "$tsan_tests")
fi
