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

# The fuzz targets need clang's libFuzzer and sanitizers: a build of their own, run for a
# bounded time.
clangxx="$(command -v clang++-14 || command -v clang++ || true)"
if [[ -n "$clangxx" ]]; then
    fuzz_build="${OSTREL_FUZZ_BUILD_DIR:-$root/build-fuzz}"
    cmake -S "$root" -B "$fuzz_build" -G Ninja -DCMAKE_BUILD_TYPE=Debug -DCMAKE_CXX_COMPILER="$clangxx" \
        -DOSTREL_BUILD_FUZZ=ON -DOSTREL_BUILD_BENCH=OFF >/dev/null
    cmake --build "$fuzz_build" -j "$jobs" --target fuzz_box_open fuzz_email_json fuzz_socketio_packet fuzz_env_file
    ctest --test-dir "$fuzz_build" --output-on-failure -L fuzz -j "$jobs"
else
    echo "test: clang is not installed; fuzz targets skipped"
fi
