#!/usr/bin/env bash
# The import-burst benchmark: our client (bench_realtime_import, the program's own realtime path
# into the store and the mail list) against the official JavaScript client (js_client.js), one
# after the other against the same development server, which this script starts on a free port.
# Prints each run, then a table of medians and the ratios ours / js.
#
#   bench/realtime/run_realtime_bench.sh                        # 10,000 realistic messages, 3 rounds
#   bench/realtime/run_realtime_bench.sh --count 1000 --repeat 5
#   bench/realtime/run_realtime_bench.sh --ours synced --js reparse
#   BUILD_DIR=/path JOBS=2 bench/realtime/run_realtime_bench.sh
#
# Options:
#   --count N          messages per burst (default 10000)
#   --repeat R         rounds; each round runs every client once, in the same order (default 3)
#   --size S           realistic (default) or small
#   --ours LIST        durabilities of our store to run: synced,buffered (default both)
#   --js LIST          JavaScript modes: delivered,reparse,decode (default all three; see js_client.js)
#   --warmup N         each client first receives N messages of another account, unmeasured
#                      (default 0: the measured burst is the first, as for a real import)
#   --binary PATH      an already built bench_realtime_import (no build then)
#   --no-build         use $BUILD_DIR/bench/realtime/bench_realtime_import as it is
#   --smoke            200 messages, one round: only shows that everything runs (the ctest entry)
#
# The store writes to $TMPDIR (or /tmp): with "synced" every message is flushed to that disk, so a
# RAM-backed filesystem (tmpfs) makes the flushes free. The run prints which filesystem it is.
# The server holds about 250 MB per 10,000 realistic messages while a burst is in flight.
set -euo pipefail

here="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"
source_dir="$(cd "$here/../.." && pwd)"
build_dir="${BUILD_DIR:-$source_dir/build-rtb}"
jobs="${JOBS:-2}"

count=10000
repeat=3
size=realistic
ours_modes=synced,buffered
js_modes=delivered,reparse,decode
warmup=0
binary=""
build=1
smoke=0

while [[ $# -gt 0 ]]; do
    case "$1" in
    --count) count="$2"; shift 2 ;;
    --repeat) repeat="$2"; shift 2 ;;
    --size) size="$2"; shift 2 ;;
    --ours) ours_modes="$2"; shift 2 ;;
    --js) js_modes="$2"; shift 2 ;;
    --warmup) warmup="$2"; shift 2 ;;
    --binary) binary="$2"; build=0; shift 2 ;;
    --no-build) build=0; shift ;;
    --smoke) smoke=1; count=200; repeat=1; shift ;;
    -h | --help) sed -n '2,/^set -euo/p' "${BASH_SOURCE[0]}" | sed '$d; s/^# \{0,1\}//'; exit 0 ;;
    *) echo "run_realtime_bench.sh: unknown option $1" >&2; exit 2 ;;
    esac
done

# What the smoke test cannot have is a skip, not a failure.
missing() {
    echo "run_realtime_bench.sh: $1" >&2
    if [[ $smoke == 1 ]]; then exit 77; fi
    exit 1
}
command -v node >/dev/null || missing "node is not installed"
command -v curl >/dev/null || missing "curl is not installed"
[[ -d "$source_dir/tools/devserver/node_modules/socket.io-client" ]] \
    || missing "tools/devserver/node_modules is missing: run npm ci in tools/devserver"

if [[ -z "$binary" ]]; then
    binary="$build_dir/bench/realtime/bench_realtime_import"
    if [[ $build == 1 ]]; then
        cmake -S "$source_dir" -B "$build_dir" -G Ninja -DCMAKE_BUILD_TYPE=Release >/dev/null
        cmake --build "$build_dir" --target bench_realtime_import -j "$jobs"
    fi
fi
[[ -x "$binary" ]] || missing "no benchmark program at $binary"

work="$(mktemp -d "${TMPDIR:-/tmp}/realtime-bench.XXXXXX")"
server_pid=""
cleanup() {
    if [[ -n "$server_pid" ]]; then
        kill "$server_pid" 2>/dev/null || true
        wait "$server_pid" 2>/dev/null || true
    fi
    rm -rf "$work"
}
trap cleanup EXIT

node "$source_dir/tools/devserver/server.js" --port 0 --dev-controls --quiet \
    >"$work/server.out" 2>"$work/server.err" &
server_pid=$!
port=""
for _ in $(seq 1 300); do
    port="$(sed -n 's/^OSTREL_DEVSERVER_LISTENING port=\([0-9]*\).*/\1/p' "$work/server.out")"
    [[ -n "$port" ]] && break
    if ! kill -0 "$server_pid" 2>/dev/null; then
        cat "$work/server.err" >&2
        echo "run_realtime_bench.sh: the development server did not start" >&2
        exit 1
    fi
    sleep 0.1
done
[[ -n "$port" ]] || { echo "run_realtime_bench.sh: the development server reported no port" >&2; exit 1; }
base="http://127.0.0.1:$port"

tmp_fs="$(stat -f -c %T "${TMPDIR:-/tmp}" 2>/dev/null || echo unknown)"
echo "machine: $(nproc) CPUs ($(grep -m1 'model name' /proc/cpuinfo | sed 's/.*: //')),"\
     "$(free -m | awk '/^Mem:/ {print $2 " MB RAM, " $7 " MB available"}'), load average $(cut -d' ' -f1-3 /proc/loadavg)"
echo "node $(node --version), socket.io-client $(node -p "require('$source_dir/tools/devserver/node_modules/socket.io-client/package.json').version")," \
     "server on port $port (pid $server_pid); store in ${TMPDIR:-/tmp} ($tmp_fs)"
echo "burst: $count $size messages (after $warmup unmeasured); $repeat round(s) of: ours ${ours_modes//,/ }; js ${js_modes//,/ }"
echo

results="$work/results.txt"
: >"$results"
failures=0

# run_client LABEL COMMAND...: a fresh server mailbox, then the client; its RESULT line is kept.
run_client() {
    local label="$1"
    shift
    curl -sf -X POST "$base/__dev/reset" -H 'content-type: application/json' -d '{}' >/dev/null
    echo "--- $label"
    if ! "$@" >"$work/run.out" 2>"$work/run.err"; then
        cat "$work/run.out" "$work/run.err"
        echo "run_realtime_bench.sh: $label did not complete" >&2
        failures=$((failures + 1))
        return
    fi
    grep -v '^RESULT ' "$work/run.out" || true
    local load
    load="$(cut -d' ' -f1 /proc/loadavg)"
    grep '^RESULT ' "$work/run.out" | sed "s/\$/ load1_after=$load/" >>"$results"
}

for round in $(seq 1 "$repeat"); do
    echo "=== round $round of $repeat"
    for mode in ${ours_modes//,/ }; do
        run_client "ostrel, $mode" "$binary" --url "$base" --count "$count" --size "$size" \
            --durability "$mode" --warmup "$warmup" --server-pid "$server_pid"
    done
    for mode in ${js_modes//,/ }; do
        run_client "js, $mode" node "$here/js_client.js" --url "$base" --count "$count" --size "$size" \
            --mode "$mode" --warmup "$warmup" --server-pid "$server_pid"
    done
done

node "$here/summarize.js" "$results"
echo
echo "load average at the end: $(cut -d' ' -f1-3 /proc/loadavg)"
if [[ $failures -gt 0 ]]; then
    echo "run_realtime_bench.sh: $failures run(s) did not complete" >&2
    exit 1
fi
