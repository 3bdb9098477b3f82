#!/usr/bin/env bash
# Builds bench_search in Release and runs it: search as you type over every word of the mail
# (the word index beside the box) against SQLite FTS5 with a 1-3 letter prefix index answering
# the same words, on a generated mailbox of 10,000 and 100,000 messages.
#
#   bench/run_search_bench.sh                 # the full run (a few minutes)
#   bench/run_search_bench.sh --sizes 10000
#   BUILD_DIR=/path JOBS=2 bench/run_search_bench.sh
#
# The build takes /tmp/ostrel-build.lock when flock is there, so that it waits for other builds
# on a shared machine instead of running beside them. The index files (a few hundred MB for
# 100,000 messages) go to $TMPDIR (or /tmp).
set -euo pipefail

source_dir="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
build_dir="${BUILD_DIR:-$source_dir/build-bench}"
jobs="${JOBS:-2}"

cmake -S "$source_dir" -B "$build_dir" -G Ninja -DCMAKE_BUILD_TYPE=Release >/dev/null
if command -v flock >/dev/null; then
    flock /tmp/ostrel-build.lock cmake --build "$build_dir" --target bench_search -j "$jobs"
else
    cmake --build "$build_dir" --target bench_search -j "$jobs"
fi

echo "machine: $(nproc) CPUs, $(free -m | awk '/^Mem:/ {print $2 " MB RAM, " $7 " MB available"}'), load average $(cut -d' ' -f1-3 /proc/loadavg)"
exec "$build_dir/bench/bench_search" "$@"
