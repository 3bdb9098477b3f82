#!/usr/bin/env bash
# Installs what is missing, builds everything and runs every test.
set -euo pipefail

root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
build="${OSTREL_BUILD_DIR:-$root/build}"
jobs="${OSTREL_JOBS:-2}"

"$root/scripts/deps.sh"

werror=OFF
if [[ "${CI:-}" == "true" ]]; then werror=ON; fi

cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Debug -DOSTREL_WERROR="$werror" >/dev/null
cmake --build "$build" -j "$jobs"
ctest --test-dir "$build" --output-on-failure -j "$jobs"

# A short crash loop on the Debug build just made: a mail import into the local store killed at
# random moments, the store checked after each kill (the full run is --kills 200).
OSTREL_BUILD_DIR="$build" "$root/scripts/crash-loop.sh" --kills 10

# The same suite again in a clang build with AddressSanitizer and UndefinedBehaviorSanitizer
# on every target, then the fuzz targets (libFuzzer needs clang too), built in that directory,
# each run for a bounded time. Optimised a little and with line tables only: the sanitizers
# make everything several times slower, and full debug information mostly slows the linking.
clangxx="$(command -v clang++-14 || command -v clang++ || true)"
if [[ -n "$clangxx" ]]; then
    sanitize_build="${OSTREL_SANITIZE_BUILD_DIR:-$root/build-asan}"
    linker=()
    if command -v ld.lld >/dev/null; then
        linker=(-DCMAKE_EXE_LINKER_FLAGS=-fuse-ld=lld -DCMAKE_SHARED_LINKER_FLAGS=-fuse-ld=lld
                -DCMAKE_MODULE_LINKER_FLAGS=-fuse-ld=lld)
    fi
    cmake -S "$root" -B "$sanitize_build" -G Ninja -DCMAKE_BUILD_TYPE=Debug -DCMAKE_CXX_COMPILER="$clangxx" \
        "-DCMAKE_CXX_FLAGS_DEBUG=-O1 -gline-tables-only" "${linker[@]}" -DOSTREL_WERROR="$werror" \
        -DOSTREL_SANITIZE=ON -DOSTREL_BUILD_FUZZ=ON -DOSTREL_BUILD_BENCH=OFF >/dev/null
    cmake --build "$sanitize_build" -j "$jobs"
    # Any report fails its test, leaks included but for what system libraries keep for the whole
    # process (tests/sanitizers/lsan.supp).
    export ASAN_OPTIONS="halt_on_error=1:detect_leaks=1"
    export UBSAN_OPTIONS="halt_on_error=1:print_stacktrace=1"
    export LSAN_OPTIONS="suppressions=$root/tests/sanitizers/lsan.supp:print_suppressions=0"
    ctest --test-dir "$sanitize_build" --output-on-failure -j "$jobs" -LE fuzz -E '^test_ui_shell$'
    # The UI tests without the leak check: each of them tears down a program while requests it
    # started are still in flight, and the suspended coroutines of those requests (and all they
    # hold) are never freed; most of those allocations are made inside Qt, whose frames the
    # sanitizer cannot unwind, so no narrower suppression reaches them. Memory errors and
    # undefined behaviour still fail them.
    ASAN_OPTIONS="halt_on_error=1:detect_leaks=0" \
        ctest --test-dir "$sanitize_build" --output-on-failure -j "$jobs" -R '^test_ui_shell$'
    ctest --test-dir "$sanitize_build" --output-on-failure -j "$jobs" -L fuzz
else
    echo "test: clang is not installed; sanitizer build and fuzz targets skipped"
fi
