#!/usr/bin/env bash
# Builds bench_body in Release and runs it on a virtual display (xvfb-run): opening bodies of
# 100 KB, 1, 4 and 12 MB in the details' body view against one plain-text item; see
# bench/bench_body.cpp for the figures and the goals.
#
#   bench/run_body_bench.sh [--sizes 100k,1m,4m,12m] [--plain-limit 4m]
#   BUILD_DIR=/path JOBS=2 bench/run_body_bench.sh
set -euo pipefail

source_dir="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
build_dir="${BUILD_DIR:-$source_dir/build-bench}"
jobs="${JOBS:-2}"

cmake -S "$source_dir" -B "$build_dir" -G Ninja -DCMAKE_BUILD_TYPE=Release >/dev/null
if command -v flock >/dev/null; then
    nice flock /tmp/ostrel-build.lock cmake --build "$build_dir" --target bench_body -j "$jobs"
else
    nice cmake --build "$build_dir" --target bench_body -j "$jobs"
fi

echo "machine: $(nproc) cores, load $(cut -d' ' -f1-3 /proc/loadavg)"
xvfb-run -a -s '-screen 0 1600x1000x24' "$build_dir/bench/bench_body" "$@"
