#!/usr/bin/env bash
# A large import with the window shown: the whole program (bench_import_window) receives an import
# burst while its event loop, input and frames are watched; then the store it left is opened
# again by a fresh program; beside it, in the same run and against the same development server,
# the headless path (bench_realtime_import) and the JavaScript client (js_client.js) receive the
# same burst. Prints every figure, then each goal and whether it was met.
#
#   bench/realtime/run_import_window_bench.sh                   # 100,000 realistic messages
#   bench/realtime/run_import_window_bench.sh --count 10000
#   BUILD_DIR=/path bench/realtime/run_import_window_bench.sh --no-build
#
# Options:
#   --count N       messages in the burst (default 100000)
#   --size S        realistic (default) or small
#   --js MODE       the JavaScript client's mode (default decode: it decodes the bodies as ours
#                   does; see js_client.js)
#   --offscreen     the window on Qt's offscreen platform instead of a virtual X display (Xvfb)
#   --no-build      use the programs in $BUILD_DIR as they are
#
# Goals: no event-loop stall over 50 ms; every key answered within 100 ms; CPU per message with
# the window at most 1.2 times the headless path's; memory after the import at most 1.2 times the
# same store reopened; the first message listed within 2 s of the request; the headless path at
# least 2.5 times the JavaScript client's messages per CPU second. It never fails on a figure.
set -euo pipefail

here="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"
source_dir="$(cd "$here/../.." && pwd)"
build_dir="${BUILD_DIR:-$source_dir/build-rtb}"
jobs="${JOBS:-2}"
count=100000
size=realistic
js_mode=decode
offscreen=0
build=1

while [[ $# -gt 0 ]]; do
    case "$1" in
    --count) count="$2"; shift 2 ;;
    --size) size="$2"; shift 2 ;;
    --js) js_mode="$2"; shift 2 ;;
    --offscreen) offscreen=1; shift ;;
    --no-build) build=0; shift ;;
    -h | --help) sed -n '2,/^set -euo/p' "${BASH_SOURCE[0]}" | sed '$d; s/^# \{0,1\}//'; exit 0 ;;
    *) echo "run_import_window_bench.sh: unknown option $1" >&2; exit 2 ;;
    esac
done

for tool in node curl; do
    command -v "$tool" >/dev/null || { echo "run_import_window_bench.sh: $tool is not installed" >&2; exit 1; }
done
if [[ $offscreen == 0 ]] && ! command -v xvfb-run >/dev/null; then
    echo "run_import_window_bench.sh: no xvfb-run: the window goes offscreen" >&2
    offscreen=1
fi
if [[ $build == 1 ]]; then
    cmake -S "$source_dir" -B "$build_dir" -G Ninja -DCMAKE_BUILD_TYPE=Release >/dev/null
    cmake --build "$build_dir" --target bench_realtime_import bench_import_window -j "$jobs"
fi
headless="$build_dir/bench/realtime/bench_realtime_import"
windowed="$build_dir/bench/realtime/bench_import_window"
for program in "$headless" "$windowed"; do
    [[ -x "$program" ]] || { echo "run_import_window_bench.sh: no program at $program" >&2; exit 1; }
done

work="$(mktemp -d "${TMPDIR:-/tmp}/import-window-bench.XXXXXX")"
server_pid=""
cleanup() {
    if [[ -n "$server_pid" ]]; then
        kill "$server_pid" 2>/dev/null || true
        wait "$server_pid" 2>/dev/null || true
    fi
    rm -rf "$work"
}
trap cleanup EXIT

node "$source_dir/tools/devserver/server.js" --port 0 --dev-controls --quiet >"$work/server.out" 2>"$work/server.err" &
server_pid=$!
port=""
for _ in $(seq 1 300); do
    port="$(sed -n 's/^OSTREL_DEVSERVER_LISTENING port=\([0-9]*\).*/\1/p' "$work/server.out")"
    [[ -n "$port" ]] && break
    kill -0 "$server_pid" 2>/dev/null || { cat "$work/server.err" >&2; exit 1; }
    sleep 0.1
done
[[ -n "$port" ]] || { echo "run_import_window_bench.sh: the development server reported no port" >&2; exit 1; }
base="http://127.0.0.1:$port"

echo "machine: $(nproc) CPUs, $(free -m | awk '/^Mem:/ {print $2 " MB RAM, " $7 " MB available"}'),"\
     "load average $(cut -d' ' -f1-3 /proc/loadavg)"
echo "burst: $count $size messages; window on $([[ $offscreen == 1 ]] && echo "the offscreen platform" || echo "Xvfb (xcb)")"
echo

# run LABEL COMMAND...: a fresh server mailbox, then the command; its RESULT line goes to $work/LABEL.
run() {
    local label="$1"
    shift
    curl -sf -X POST "$base/__dev/reset" -H 'content-type: application/json' -d '{}' >/dev/null
    echo "--- $label (load average $(cut -d' ' -f1 /proc/loadavg))"
    if ! "$@" >"$work/run.out" 2>"$work/run.err"; then
        cat "$work/run.out" "$work/run.err"
        echo "run_import_window_bench.sh: $label did not complete" >&2
        exit 1
    fi
    grep -v '^RESULT ' "$work/run.out" || true
    grep '^RESULT ' "$work/run.out" >"$work/$label"
}

window_run() {
    if [[ $offscreen == 1 ]]; then
        QT_QPA_PLATFORM=offscreen "$@"
    else
        QT_QPA_PLATFORM=xcb xvfb-run -a -s '-screen 0 1600x1000x24' "$@"
    fi
}

data="$work/data"
mkdir -m 700 "$data"
run headless "$headless" --url "$base" --count "$count" --size "$size" --server-pid "$server_pid"
# The JavaScript client now and then stops taking in a large burst from the development server
# and waits for ever: past JS_TIMEOUT seconds (default 300) its figure is left out, not the run.
if ! (run js timeout "${JS_TIMEOUT:-300}" node "$here/js_client.js" --url "$base" --count "$count" --size "$size" \
        --mode "$js_mode" --server-pid "$server_pid"); then
    echo "(the JavaScript client did not complete: its figure is left out)"
    : >"$work/js"
fi
run window window_run "$windowed" --url "$base" --data-dir "$data" --count "$count" --size "$size"
run reopen window_run "$windowed" --url "$base" --data-dir "$data" --count "$count" --reopen

# field FILE KEY: the value of KEY in that run's RESULT line.
field() { sed -n "s/.* $2=\([^ ]*\).*/\1/p" "$work/$1"; }
cpu_per_message() {
    [[ -s "$work/$1" ]] || { echo "n/a"; return; }
    awk -v u="$(field "$1" cpu_user_ms)" -v s="$(field "$1" cpu_sys_ms)" -v n="$count" 'BEGIN { printf "%.1f", (u + s) * 1000 / n }'
}

# per_message FILE KEY: that run's KEY (ms) per message, in us.
per_message() { awk -v ms="$(field "$1" "$2")" -v n="$count" 'BEGIN { printf "%.1f", ms * 1000 / n }'; }
sum() { awk -v a="$1" -v b="$2" 'BEGIN { printf "%.1f", a + b }'; }
minus() { awk -v a="$1" -v b="$2" 'BEGIN { printf "%.1f", a - b }'; }

headless_us="$(cpu_per_message headless)"
js_us="$(cpu_per_message js)"
window_us="$(field window cpu_us_per_msg)"
# The search index's worker runs beside the import in both of our programs (the JavaScript client
# has none), and what it has left when the last message is listed falls outside the span.
headless_index_us="$(per_message headless index_ms)"
window_index_us="$(per_message window index_ms)"
headless_whole_us="$(sum "$headless_us" "$(per_message headless index_after_ms)")"
window_whole_us="$(sum "$window_us" "$(per_message window index_after_ms)")"
headless_bare_us="$(minus "$headless_us" "$headless_index_us")"
window_bare_us="$(minus "$window_us" "$window_index_us")"
echo
echo "Figures ($count $size messages; load average at the end $(cut -d' ' -f1-3 /proc/loadavg)):"
printf '  %-44s %s\n' "CPU per message: window / headless / js $js_mode" "$window_us / $headless_us / $js_us us"
printf '  %-44s %s\n' "  the search index's worker in that span" "$window_index_us / $headless_index_us / - us"
printf '  %-44s %s\n' "  with what the index had left" "$window_whole_us / $headless_whole_us / - us"
printf '  %-44s %s\n' "  without the index's worker" "$window_bare_us / $headless_bare_us / $js_us us"
printf '  %-44s %s\n' "  the window's drawing (render threads)" "$(per_message window drawing_ms) us"
printf '  %-44s %s\n' "memory after the import / reopened" "$(field window rss_mb) / $(field reopen rss_mb) MB"
printf '  %-44s %s\n' "most UI-thread CPU within one stall over 50 ms" "$(field window stall_cpu_ms) ms"
printf '  %-44s %s\n' "first message arrived after the request" "$(field window first_arrived_ms) ms"
echo
echo "Goals:"
goal() { # goal TEXT VALUE OPERATOR LIMIT
    local met
    met="$(awk -v v="$2" -v l="$4" -v op="$3" 'BEGIN { print ((op == "<=" ? v <= l : v >= l) ? "met" : "NOT met") }')"
    [[ "$2" == n/a ]] && met="not measured"
    printf '  %-62s %10s %s %-6s %-12s (load %s)\n' "$1" "$2" "$3" "$4" "$met" "$(cut -d' ' -f1 /proc/loadavg)"
}
goal "longest event-loop stall (ms)" "$(field window stall_ms)" "<=" 50
goal "longest wait of a key for the event loop (ms)" "$(field window input_max_ms)" "<=" 100
ratio() { [[ $1 == n/a || $2 == n/a ]] && { echo n/a; return; }; awk -v a="$1" -v b="$2" 'BEGIN { printf "%.2f", a / b }'; }
goal "CPU per message, window / headless" "$(ratio "$window_us" "$headless_us")" "<=" 1.2
goal "  the same, each with all the index's work" "$(ratio "$window_whole_us" "$headless_whole_us")" "<=" 1.2
goal "  the same, neither with the index's worker" "$(ratio "$window_bare_us" "$headless_bare_us")" "<=" 1.2
goal "memory after the import / the same store reopened" \
    "$(awk -v a="$(field window rss_mb)" -v b="$(field reopen rss_mb)" 'BEGIN { printf "%.2f", a / b }')" "<=" 1.2
goal "first message listed after the request (ms)" "$(field window first_ms)" "<=" 2000
goal "headless messages per CPU second / js $js_mode" "$(ratio "$js_us" "$headless_us")" ">=" 2.5
goal "  the same, ours without the index's worker (js has none)" "$(ratio "$js_us" "$headless_bare_us")" ">=" 2.5
