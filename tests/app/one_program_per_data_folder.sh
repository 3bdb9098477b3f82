#!/usr/bin/env bash
# Two real starts of the program with one data folder: the later one hands over to the running
# one and ends at once, without a screen of its own; the running one is asked to show its window.
# A running program killed outright leaves its socket file behind, and the next start runs all
# the same.
#   one_program_per_data_folder.sh OSTREL ENV_FILE
set -euo pipefail
ostrel="$1"
env_file="$2"

work="$(mktemp -d)"
first_pid=
cleanup() {
    if [ -n "$first_pid" ] && kill -0 "$first_pid" 2>/dev/null; then
        kill "$first_pid"
        wait "$first_pid" 2>/dev/null || true
    fi
    rm -rf "$work"
}
trap cleanup EXIT

export OSTREL_DATA_DIR="$work/data" OSTREL_SECRET_STORE=file QT_QPA_PLATFORM=offscreen
# The program's socket goes where this test can see it.
mkdir -m 700 "$work/runtime"
export XDG_RUNTIME_DIR="$work/runtime"

fail() {
    echo "FAIL: $1" >&2
    for f in "$work"/*.out "$work"/*.err; do
        [ -e "$f" ] && { echo "--- $(basename "$f")" >&2; cat "$f" >&2; }
    done
    exit 1
}

# wait_for FILE PATTERN PID: until FILE has a line matching PATTERN, while PID runs (60 s at most).
wait_for() {
    local deadline=$((SECONDS + 60))
    until grep -q -- "$2" "$1"; do
        kill -0 "$3" 2>/dev/null || fail "the program ended before printing \"$2\""
        [ "$SECONDS" -lt "$deadline" ] || fail "no \"$2\" within 60 s"
        sleep 0.1
    done
}

"$ostrel" --env "$env_file" >"$work/first.out" 2>"$work/first.err" &
first_pid=$!
wait_for "$work/first.out" '^first screen: /login$' "$first_pid"

started=$(date +%s%N)
status=0
timeout 30 "$ostrel" --env "$env_file" >"$work/second.out" 2>"$work/second.err" || status=$?
elapsed_ms=$((($(date +%s%N) - started) / 1000000))
[ "$status" = 0 ] || fail "the second start ended with $status"
grep -q 'already runs for' "$work/second.out" || fail "the second start did not say it handed over"
if grep -q '^first screen:' "$work/second.out"; then fail "the second start showed a screen of its own"; fi
wait_for "$work/first.out" '^shown at the request of a later start$' "$first_pid"
echo "the second start handed over and ended in $elapsed_ms ms"

kill -KILL "$first_pid"
wait "$first_pid" 2>/dev/null || true
first_pid=
sockets=("$XDG_RUNTIME_DIR"/ostrel-*)
[ -S "${sockets[0]}" ] || fail "the killed program left no socket file to take over"

status=0
timeout 60 "$ostrel" --env "$env_file" --quit-after-start >"$work/third.out" 2>"$work/third.err" || status=$?
# Judged by its screen, as the plain start test is: under LeakSanitizer a program that quits
# right after its first frame reports what Qt's renderer keeps, and ends with 1.
[ "$status" != 124 ] || fail "the start after the killed program did not end"
grep -q '^first screen: /login$' "$work/third.out" || fail "the start after the killed program showed no screen"
echo "the start after a killed program ran in its place"
