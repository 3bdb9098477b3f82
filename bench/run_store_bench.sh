#!/usr/bin/env bash
# Builds bench_store in Release and runs it: our box store against SQLite on a generated mailbox of
# 10,000 and 100,000 messages (opening; puts one by one, durable and buffered), and the longest stall
# of the event loop while the opened box compacts.
#
#   bench/run_store_bench.sh                       # the full run (5-10 minutes on 2 CPUs)
#   bench/run_store_bench.sh --sizes 10000 --no-puts   # other choices: bench_store --help
#   BUILD_DIR=/path JOBS=2 bench/run_store_bench.sh
#
# The files go to $TMPDIR (or /tmp): the run prints which filesystem that is. A RAM-backed one
# (tmpfs) makes every flush free and the durable figures meaningless; use --dir to pick a disk.
# The peak size on disk is about 1.3 GB for 100,000 messages.
set -euo pipefail

source_dir="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
build_dir="${BUILD_DIR:-$source_dir/build-bench}"
jobs="${JOBS:-2}"

cmake -S "$source_dir" -B "$build_dir" -G Ninja -DCMAKE_BUILD_TYPE=Release >/dev/null
cmake --build "$build_dir" --target bench_store -j "$jobs"

echo "machine: $(nproc) CPUs, $(free -m | awk '/^Mem:/ {print $2 " MB RAM, " $7 " MB available"}'), load average $(cut -d' ' -f1-3 /proc/loadavg)"
exec "$build_dir/bench/bench_store" "$@"
