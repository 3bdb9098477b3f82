#!/usr/bin/env bash
# Memory of the real program over logouts and sign-ins. Starts the development server and a
# virtual display, then the program (an already built one: this script builds nothing), and
# drives it with real input (xdotool): "Sign in with Gmail" on the login screen, the mailbox,
# the rail's log-out button, the login screen again; on the first cycle "Add Account" -> "Add
# Gmail account" imports the server's third account, so every later sign-in loads 40 stored
# messages into the mailbox. After each cycle the resident memory (VmRSS) of the process.
# Then the baseline: the same process signed in and left idle for as long as the cycles took,
# read at the same pace, so that its drift is per equivalent cycle.
#
#   bench/run_session_memory_bench.sh                     # 20 cycles, build-bench/src/ostrel
#   bench/run_session_memory_bench.sh --cycles 8 --build-dir build [--keep]
#   BUILD_DIR=/path bench/run_session_memory_bench.sh
#
# Options:
#   --cycles N       logout and sign-in cycles (default 20)
#   --warmup W       cycles left out of the growth figure (default 4: the slope is over 5..N)
#   --settle S       seconds between a cycle's end and the memory reading (default 2); the
#                    program has then shown the login screen, and this only lets the frees and
#                    the deferred deletions of the screen just left run
#   --timeout S      deadline of every wait on the program or the server (default 30)
#   --build-dir DIR  where the program was built (default $BUILD_DIR or build-bench, the Release
#                    build of the other benchmarks: cmake -DCMAKE_BUILD_TYPE=Release)
#   --keep           keep the work folder (logs, data folder, the screenshot of a failed step)
#
# Growth per cycle is the least-squares slope of VmRSS over cycles W+1..N. Goal: under 0.5 MB per
# cycle. The heaps grow and give back in steps of about 4.6 MB now and then, so a step late in a
# run of 20 can add up to 0.4 MB to the slope; --cycles 40 shows whether it comes back down.
# Never fails on a figure; exits non-zero only when the program exits or crashes, or a step does
# not reach its state before the deadline (then a screenshot is kept).
set -euo pipefail

source_dir="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
build_dir="${BUILD_DIR:-$source_dir/build-bench}"
cycles=20
warmup=4
settle=2
timeout=30
keep=0
while [[ $# -gt 0 ]]; do
    case "$1" in
    --cycles) cycles="$2"; shift 2 ;;
    --warmup) warmup="$2"; shift 2 ;;
    --settle) settle="$2"; shift 2 ;;
    --timeout) timeout="$2"; shift 2 ;;
    --build-dir) build_dir="$2"; shift 2 ;;
    --keep) keep=1; shift ;;
    -h | --help) sed -n '2,/^set -euo/p' "${BASH_SOURCE[0]}" | sed '$d; s/^# \{0,1\}//'; exit 0 ;;
    *) echo "run_session_memory_bench.sh: unknown option $1 (see --help)" >&2; exit 2 ;;
    esac
done
[[ "$cycles" =~ ^[0-9]+$ && "$cycles" -ge 1 ]] || { echo "--cycles needs a positive number" >&2; exit 2; }
[[ "$warmup" =~ ^[0-9]+$ ]] || { echo "--warmup needs a number" >&2; exit 2; }

program="$build_dir/src/ostrel"
[[ -x "$program" ]] || { echo "no program at $program: build it first (cmake --build $build_dir --target ostrel)" >&2; exit 2; }
for tool in node curl Xvfb xdotool import; do
    command -v "$tool" >/dev/null || { echo "$tool is not installed (scripts/deps.sh installs it)" >&2; exit 2; }
done
[[ -d "$source_dir/tools/devserver/node_modules" ]] \
    || { echo "tools/devserver/node_modules is missing: run npm ci in tools/devserver" >&2; exit 2; }

work="$(mktemp -d "${TMPDIR:-/tmp}/ostrel-session-memory.XXXXXX")"
server_pid="" xvfb_pid="" app_pid=""
cleanup() {
    local pid
    for pid in $app_pid $xvfb_pid $server_pid; do kill "$pid" 2>/dev/null || true; done
    for pid in $app_pid $xvfb_pid $server_pid; do wait "$pid" 2>/dev/null || true; done
    if [[ "$keep" == 1 ]]; then echo "files kept in $work"; else rm -rf "$work"; fi
}
trap cleanup EXIT

# A failed step keeps what shows why: the screen, the program's and the server's logs.
fail() {
    echo "run_session_memory_bench.sh: $*" >&2
    if [[ -n "${DISPLAY:-}" ]]; then import -display "$DISPLAY" -window root "$work/failed.png" 2>/dev/null || true; fi
    echo "--- program log (last lines)" >&2
    tail -n 20 "$work/ostrel.log" >&2 2>/dev/null || true
    keep=1
    exit 1
}

# wait_for WHAT COMMAND...: polls COMMAND until it succeeds, up to the deadline; the program
# exiting meanwhile is a crash, not a time-out.
wait_for() {
    local what="$1"; shift
    local deadline=$((SECONDS + timeout))
    until "$@"; do
        if [[ -n "$app_pid" ]] && ! kill -0 "$app_pid" 2>/dev/null; then
            wait "$app_pid" && status=0 || status=$?
            app_pid=""
            fail "the program ended (status $status) while waiting for $what"
        fi
        ((SECONDS < deadline)) || fail "no $what within ${timeout} s"
        sleep 0.1
    done
}

# --- the development server, on a free port
node "$source_dir/tools/devserver/server.js" --port 0 --port-file "$work/port" --dev-controls --quiet \
    >"$work/devserver.out" 2>"$work/devserver.log" &
server_pid=$!
wait_for "port from the development server" test -s "$work/port"
server="http://127.0.0.1:$(cat "$work/port")"

# --- a virtual display on a free number (Xvfb picks it and writes it once it accepts clients)
exec 3>"$work/display"
Xvfb -displayfd 3 -screen 0 1600x1000x24 -nolisten tcp >"$work/xvfb.log" 2>&1 &
xvfb_pid=$!
exec 3>&-
wait_for "display from Xvfb" grep -q '[0-9]' "$work/display"
DISPLAY=":$(tr -dc '0-9' <"$work/display")"
export DISPLAY

cat >"$work/env" <<ENV
API_URL=$server
WEB_SOCKET_URL=$server/user
WEB_SOCKET_EMAIL_URL=$server/email
WEB_SOCKET_LOGIN_URL=$server/login
GOOGLE_CLIENT_ID=ostrel-development
GOOGLE_OAUTH_REDIRECT_URL=$server/auth/google/callback
GOOGLE_AUTH_URL=$server/dev/consent
ENV

# The browser: completes the consent at once and notes its outcome (without the token it mints).
mkdir -p "$work/bin"
cat >"$work/bin/xdg-open" <<'SH'
#!/bin/sh
reply="$(curl -sS -H 'Accept: application/json' -w ' %{http_code}' "$1" 2>&1)"
printf '%s\n' "$reply" | sed 's/"token":"[^"]*"/"token":"-"/' >>"$CONSENT_LOG"
SH
chmod +x "$work/bin/xdg-open"
touch "$work/consents"

# --- the program
data="$(mktemp -d "$work/data.XXXXXX")"
PATH="$work/bin:$PATH" CONSENT_LOG="$work/consents" OSTREL_DATA_DIR="$data" OSTREL_SECRET_STORE=file \
    "$program" --env "$work/env" >"$work/ostrel.log" 2>&1 &
app_pid=$!

window=""
find_window() {
    window="$(xdotool search --onlyvisible --pid "$app_pid" 2>/dev/null | head -n 1)"
    [[ -n "$window" ]]
}
# geometry: WIDTH and HEIGHT of the window.
WIDTH=0 HEIGHT=0
geometry() {
    WIDTH=0 HEIGHT=0
    eval "$(xdotool getwindowgeometry --shell "$window" 2>/dev/null | grep -E '^(WIDTH|HEIGHT)=[0-9]+$')"
    ((WIDTH > 0))
}
# window_is WIDTH HEIGHT, or window_is wide (the mailbox's layout: wider than 1024)
window_is() {
    geometry || return 1
    if [[ "$1" == wide ]]; then ((WIDTH > 1024)); else ((WIDTH == $1 && HEIGHT == $2)); fi
}
# The realtime connections the server counts: "login user email".
connections() {
    curl -fsS "$server/__dev/realtime/connections" 2>/dev/null \
        | sed -n 's/.*"login":\([0-9]*\).*"user":\([0-9]*\).*"email":\([0-9]*\).*/\1 \2 \3/p'
}
# On the login screen with its login channel open (a sign-in needs it) and no session channel.
signed_out() { window_is 400 600 && [[ "$(connections)" == "1 0 0" ]]; }
# In the mailbox with both session channels open and the login channel closed.
signed_in() { window_is wide && [[ "$(connections)" == "0 1 1" ]]; }
consents_are() { (($(wc -l <"$work/consents") >= $1)); }
imported() { tail -n 1 "$work/consents" | grep -q '"action":"email".*"count":40.* 200$'; }

# click X Y: a real click at X,Y of the window (from its top left corner).
click() { xdotool mousemove --window "$window" "$1" "$2" click 1; }
# Where the controls are, from screenshots: "Sign in with Gmail" in the 400x600 login window,
# the rail's log-out button (the top one of the three at the foot of the 90 px rail), "Add
# Account" beside the rail's top and "Add Gmail account" in the dialog centred on the window.
sign_in_x=200 sign_in_y=412
logout_x=44 logout_from_bottom=121
add_account_x=200 add_account_y=75
add_gmail_from_centre=18

wait_for "window of the program" find_window

sign_in() {
    wait_for "login screen with its login channel" signed_out
    local before; before="$(wc -l <"$work/consents")"
    click "$sign_in_x" "$sign_in_y"
    wait_for "consent page opened by the sign-in" consents_are $((before + 1))
    wait_for "mailbox after the sign-in" signed_in
}
log_out() {
    geometry
    click "$logout_x" $((HEIGHT - logout_from_bottom))
    wait_for "login screen after the logout" signed_out
}
# pixel X Y: the colour at X,Y of the window.
pixel() { import -window "$window" -crop "1x1+$1+$2" -depth 8 txt:- 2>/dev/null | awk 'NR == 2 { print $3 }'; }
pixel_is() { [[ "$(pixel "$1" "$2")" == "$3" ]]; }
pixel_is_not() { [[ "$(pixel "$1" "$2")" != "$3" ]]; }
# still W H X Y: the window's W x H area at X,Y draws the same twice, a frame's time apart.
still() {
    local a b
    a="$(import -window "$window" -crop "$1x$2+$3+$4" -depth 8 rgb:- 2>/dev/null | md5sum)"
    sleep 0.05
    b="$(import -window "$window" -crop "$1x$2+$3+$4" -depth 8 rgb:- 2>/dev/null | md5sum)"
    [[ "$a" == "$b" ]]
}
import_account() {
    geometry
    local before; before="$(wc -l <"$work/consents")"
    # The modal dialog dims the whole window, the empty foot of the rail too.
    local rail_y=$((HEIGHT / 2)) rail_colour
    rail_colour="$(pixel 10 "$rail_y")"
    click "$add_account_x" "$add_account_y"
    wait_for "import dialog" pixel_is_not 10 "$rail_y" "$rail_colour"
    # It grows into place; a click during that may miss its button.
    wait_for "import dialog drawn" still 400 300 $((WIDTH / 2 - 200)) $((HEIGHT / 2 - 150))
    click $((WIDTH / 2)) $((HEIGHT / 2 + add_gmail_from_centre))
    wait_for "consent page opened by the import" consents_are $((before + 1))
    wait_for "40 messages imported by the server" imported
    xdotool windowfocus --sync "$window" key Escape
    # The dimming goes at once, the dialog fades out after it and takes clicks until it is gone.
    wait_for "import dialog closed" pixel_is 10 "$rail_y" "$rail_colour"
    wait_for "import dialog faded out" still 400 300 $((WIDTH / 2 - 200)) $((HEIGHT / 2 - 150))
}

# memory: "VmRSS RssAnon" of the program in kB (the anonymous part is the heaps, without the
# mapped files, fonts and libraries).
memory() { awk '/^VmRSS:/ { r = $2 } /^RssAnon:/ { a = $2 } END { print r, a }' "/proc/$app_pid/status"; }
# show LABEL RSS ANON
show() { awk -v l="$1" -v r="$2" -v a="$3" 'BEGIN { printf "  %-9s %7.1f MB   (anonymous %6.1f MB)\n", l, r / 1024, a / 1024 }'; }

echo "machine: $(nproc) CPUs, $(free -m | awk '/^Mem:/ {print $2 " MB RAM, " $7 " MB available"}'), load average $(cut -d' ' -f1-3 /proc/loadavg)"
echo "program: $program; $cycles cycles, growth over cycles $((warmup + 1))..$cycles, ${settle} s settle before each reading"
wait_for "login screen" signed_out
sleep "$settle"
read -r start_kb start_anon <<<"$(memory)"
show start "$start_kb" "$start_anon"

: >"$work/cycles"
started=$EPOCHREALTIME
for ((i = 1; i <= cycles; ++i)); do
    sign_in
    if [[ $i == 1 ]]; then import_account; fi
    log_out
    sleep "$settle"
    read -r kb anon <<<"$(memory)"
    echo "$i $kb $anon" >>"$work/cycles"
    show "cycle $i" "$kb" "$anon"
done
elapsed="$(awk -v a="$started" -v b="$EPOCHREALTIME" 'BEGIN { printf "%.1f", b - a }')"

# The baseline: signed in once more, then idle for the cycles' wall time, read once per cycle's
# share of it (the sleep is the idle time itself, not a wait for anything).
sign_in
sleep "$settle"
: >"$work/idle"
per_cycle="$(awk -v t="$elapsed" -v n="$cycles" 'BEGIN { printf "%.2f", t / n }')"
echo "idle, signed in: $elapsed s, one reading per $per_cycle s"
for ((i = 1; i <= cycles; ++i)); do
    sleep "$per_cycle"
    kill -0 "$app_pid" 2>/dev/null || fail "the program ended while idle"
    read -r kb anon <<<"$(memory)"
    echo "$i $kb $anon" >>"$work/idle"
    show "idle $i" "$kb" "$anon"
done

# slope FILE [COLUMN]: least-squares MB per cycle of COLUMN (2: VmRSS, 3: anonymous) over the
# cycles after the warm-up; "n/a" below 2 points.
slope() {
    awk -v w="$warmup" -v c="${2:-2}" '$1 > w { v = $c / 1024; n++; x += $1; y += v; xx += $1 * $1; xy += $1 * v }
        END { d = n * xx - x * x; if (n < 2 || d == 0) print "n/a"; else printf "%.3f\n", (n * xy - x * y) / d }' "$1"
}
grow="$(slope "$work/cycles")"
drift="$(slope "$work/idle")"
first="$(awk 'NR == 1 { print $2 }' "$work/cycles")"
last="$(awk 'END { print $2 }' "$work/cycles")"

echo
echo "load average after: $(cut -d' ' -f1-3 /proc/loadavg)"
awk -v s="$start_kb" -v f="$first" -v l="$last" -v n="$cycles" \
    'BEGIN { printf "VmRSS: %.1f MB at the start, %.1f MB after cycle 1, %.1f MB after cycle %d\n", s / 1024, f / 1024, l / 1024, n }'
echo "growth per cycle (cycles $((warmup + 1))..$cycles): $grow MB (anonymous: $(slope "$work/cycles" 3) MB)"
echo "idle drift per equivalent cycle (the same process signed in): $drift MB (anonymous: $(slope "$work/idle" 3) MB)"
if [[ "$grow" == n/a || "$drift" == n/a ]]; then
    echo "ratio growth / idle drift: n/a (too few cycles after the warm-up)"
else
    awk -v g="$grow" -v d="$drift" 'BEGIN {
        r = (d < 0 ? -d : d) < 0.01 ? "n/a (idle drift under 0.01 MB)" : sprintf("%.1f", g / d)
        printf "ratio growth / idle drift: %s; growth above the idle drift: %.3f MB per cycle\n", r, g - d }'
fi
if [[ "$grow" == n/a ]]; then
    echo "goal: under 0.5 MB per cycle: n/a (fewer than 2 cycles after the warm-up)"
elif awk -v g="$grow" 'BEGIN { exit !(g < 0.5) }'; then
    echo "goal: under 0.5 MB per cycle: met"
else
    echo "goal: under 0.5 MB per cycle: not met"
fi
