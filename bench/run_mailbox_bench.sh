#!/usr/bin/env bash
# Builds bench_mailbox in Release and runs it: the mail list in memory (search keystrokes, folder
# switches, a new message, memory per message, a load) against SQLite doing the same list work,
# on a generated mailbox of 10,000 and 100,000 messages.
#
#   bench/run_mailbox_bench.sh                        # the full run (a few minutes on 2 CPUs)
#   bench/run_mailbox_bench.sh --sizes 10000 --repeats 3   # other choices: bench_mailbox --help
#   BUILD_DIR=/path JOBS=2 bench/run_mailbox_bench.sh
#
# The build takes /tmp/ostrel-build.lock when flock is there, so that it waits for other builds
# on a shared machine instead of running beside them. The SQLite file (about 50 MB for 100,000
# messages) goes to $TMPDIR (or /tmp), or to --dir; it is read from memory once warm either way.
set -euo pipefail

source_dir="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
build_dir="${BUILD_DIR:-$source_dir/build-bench}"
jobs="${JOBS:-2}"

cmake -S "$source_dir" -B "$build_dir" -G Ninja -DCMAKE_BUILD_TYPE=Release >/dev/null
if command -v flock >/dev/null; then
    flock /tmp/ostrel-build.lock cmake --build "$build_dir" --target bench_mailbox -j "$jobs"
else
    cmake --build "$build_dir" --target bench_mailbox -j "$jobs"
fi

echo "machine: $(nproc) CPUs, $(free -m | awk '/^Mem:/ {print $2 " MB RAM, " $7 " MB available"}'), load average $(cut -d' ' -f1-3 /proc/loadavg)"
exec "$build_dir/bench/bench_mailbox" "$@"
