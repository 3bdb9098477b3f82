#!/usr/bin/env bash
# Builds the program in Release and times its start on a virtual display (xvfb-run), on an empty
# data folder and on one holding a store of 100,000 generated messages, signed out (the login
# window; the store opens all the same) and signed in (the mailbox, which the opening fills).
# Each run is a fresh process started with "--measure-start --quit-after-start", which prints
# "first frame", "store opened" and "longest stall" (the longest gap in the event loop from the
# first frame until half a second after the list was filled), in ms from the start of main.
#
#   bench/run_start_bench.sh                      # 5 runs of each kind
#   bench/run_start_bench.sh --runs 3 --count 20000 [--dir DIR] [--keep]
#   BUILD_DIR=/path JOBS=2 bench/run_start_bench.sh
#
# Goals: the first frame on the full store within 1.2 times the one on the empty folder (medians),
# and no stall above 50 ms in any run. The store (about 1 GB for 100,000 messages) goes to
# $TMPDIR (or /tmp), or to --dir; writing it takes a few minutes. The signed-in runs use a stored
# session token (OSTREL_SECRET_STORE=file) and channels aimed where nothing listens: the list
# fills from the store, no server is needed.
set -euo pipefail

source_dir="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
build_dir="${BUILD_DIR:-$source_dir/build-bench}"
jobs="${JOBS:-2}"
runs=5
count=100000
parent="${TMPDIR:-/tmp}"
keep=0
while [ $# -gt 0 ]; do
    case "$1" in
        --runs) runs="$2"; shift 2 ;;
        --count) count="$2"; shift 2 ;;
        --dir) parent="$2"; shift 2 ;;
        --keep) keep=1; shift ;;
        *) echo "usage: $0 [--runs N] [--count N] [--dir DIR] [--keep]" >&2; exit 2 ;;
    esac
done

cmake -S "$source_dir" -B "$build_dir" -G Ninja -DCMAKE_BUILD_TYPE=Release >/dev/null
if command -v flock >/dev/null; then
    nice flock /tmp/ostrel-build.lock cmake --build "$build_dir" --target ostrel bench_store -j "$jobs"
else
    nice cmake --build "$build_dir" --target ostrel bench_store -j "$jobs"
fi

work="$(mktemp -d "$parent/ostrel-start-bench.XXXXXX")"
if [ "$keep" = 0 ]; then trap 'rm -rf "$work"' EXIT; else echo "files kept in $work"; fi
full="$work/full"
printf 'API_URL=http://127.0.0.1:9\nWEB_SOCKET_URL=http://127.0.0.1:9/user\nWEB_SOCKET_EMAIL_URL=http://127.0.0.1:9/email\nWEB_SOCKET_LOGIN_URL=http://127.0.0.1:9/login\n' >"$work/env"

echo "writing $count messages to $full"
"$build_dir/bench/bench_store" --write-box "$full" "$count" >/dev/null
echo "store: $(du -sh "$full" | cut -f1)"

# An unsigned session token, valid for an hour (the program does not check signatures).
b64url() { base64 -w0 | tr '+/' '-_' | tr -d '='; }
token="$(printf '{"alg":"HS256","typ":"JWT"}' | b64url).$(printf '{"user":{"first_name":"Ada","last_name":"Lindqvist","email_address":"ada@example.com","verified_email":true,"google_information":[]},"exp":%s}' "$(($(date +%s) + 3600))" | b64url).c2lnbmF0dXJl"

# run_once DATA_DIR SIGNED_IN KIND: one start; appends "first stored stall" to $work/results-KIND
run_once() {
    local data="$1" signed="$2" kind="$3"
    rm -rf "$data/secrets"
    if [ "$signed" = 1 ]; then
        mkdir -p -m 700 "$data/secrets"
        printf '%s' "$token" >"$data/secrets/jwt"
        chmod 600 "$data/secrets/jwt"
    fi
    local out
    out="$(OSTREL_DATA_DIR="$data" OSTREL_SECRET_STORE=file timeout 300 \
        xvfb-run -a -s '-screen 0 1600x1000x24' "$build_dir/src/ostrel" --env "$work/env" \
        --measure-start --quit-after-start 2>/dev/null)" || true
    local first stored stall stall_end
    first="$(sed -n 's/^first frame: \([0-9]*\) ms$/\1/p' <<<"$out")"
    stored="$(sed -n 's/^store opened: \([0-9]*\) ms$/\1/p' <<<"$out")"
    stall="$(sed -n 's/^longest stall: \([0-9]*\) ms.*$/\1/p' <<<"$out")"
    stall_end="$(sed -n 's/^longest stall: .*ended at \([0-9]*\) ms.*$/\1/p' <<<"$out")"
    if [ -z "$first" ] || [ -z "$stored" ] || [ -z "$stall" ]; then
        echo "a run of $kind printed no timings:" >&2
        echo "$out" >&2
        exit 1
    fi
    echo "$first $stored $stall" >>"$work/results-$kind"
    printf '  %-18s first frame %5s ms, store opened %5s ms, longest stall %4s ms (ended at %s ms)\n' \
        "$kind" "$first" "$stored" "$stall" "$stall_end"
}

median() { sort -n | awk '{ v[NR] = $1 } END { if (NR % 2) print v[(NR + 1) / 2]; else print int((v[NR / 2] + v[NR / 2 + 1]) / 2) }'; }
column() { awk -v c="$2" '{ print $c }' "$work/results-$1"; }
verdict() { if [ "$1" = 1 ]; then echo "met"; else echo "not met"; fi; }

echo "machine: $(nproc) CPUs, $(free -m | awk '/^Mem:/ {print $2 " MB RAM, " $7 " MB available"}'), load average $(cut -d' ' -f1-3 /proc/loadavg)"
for signed in 0 1; do
    state="signed-out"; [ "$signed" = 1 ] && state="signed-in"
    echo "$state, $runs runs each, alternating:"
    for ((i = 0; i < runs; ++i)); do
        empty="$work/empty-$i"
        mkdir -p "$empty"
        run_once "$empty" "$signed" "$state-empty"
        rm -rf "$empty"
        run_once "$full" "$signed" "$state-$count"
    done
done

echo
echo "load average after: $(cut -d' ' -f1-3 /proc/loadavg)"
for state in signed-out signed-in; do
    empty_first="$(column "$state-empty" 1 | median)"
    full_first="$(column "$state-$count" 1 | median)"
    full_stored="$(column "$state-$count" 2 | median)"
    stall_median="$(column "$state-$count" 3 | median)"
    stall_worst="$(column "$state-$count" 3 | sort -n | tail -1)"
    ratio="$(awk -v a="$full_first" -v b="$empty_first" 'BEGIN { printf "%.2f", a / (b > 0 ? b : 1) }')"
    echo "$state: first frame, median: empty $empty_first ms, $count messages $full_first ms;" \
        "ratio $ratio (goal <= 1.2: $(verdict "$(awk -v r="$ratio" 'BEGIN { print (r <= 1.2) }')"))"
    echo "$state: $count messages in the list after $full_stored ms (median);" \
        "longest stall: median $stall_median ms, worst $stall_worst ms (goal <= 50 ms in every run: $(verdict "$(awk -v s="$stall_worst" 'BEGIN { print (s <= 50) }')"))"
done
