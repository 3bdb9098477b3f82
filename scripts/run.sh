#!/usr/bin/env bash
# Builds the program, starts the development server with sample mail on 127.0.0.1:3000,
# writes a .env that points at it, and starts the program.
#
#   scripts/run.sh [--verbose] [program options...]
#
# Settings (environment): OSTREL_DEVSERVER_PORT (default 3000), OSTREL_BUILD_DIR (default
# build), OSTREL_JOBS (parallel build jobs, default 2). The program ends with its tray icon's
# "Exit" (or the window's close button on a desktop without a tray) or Ctrl+C here; the
# development server ends with it.
set -euo pipefail

root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
build="${OSTREL_BUILD_DIR:-$root/build}"
port="${OSTREL_DEVSERVER_PORT:-3000}"
jobs="${OSTREL_JOBS:-2}"
server="http://127.0.0.1:$port"

verbose=0
program_args=()
for argument in "$@"; do
    if [[ $argument == --verbose ]]; then verbose=1; else program_args+=("$argument"); fi
done

say() { echo "run: $*"; }
# Quiet unless --verbose: a step's output goes to its log, and is shown when the step fails.
quietly() {
    local log="$1"
    shift
    if ((verbose)); then
        "$@"
    elif ! "$@" >"$log" 2>&1; then
        echo "run: failed; its output ($log):" >&2
        tail -n 40 "$log" >&2
        exit 1
    fi
}

mkdir -p "$build"
say "checking the Debian and npm packages (installs what is missing)"
quietly "$build/run-deps.log" "$root/scripts/deps.sh"

# The port must be free or held by the development server itself: another web server there
# would take the program's sign-in and end it in "Login timeout".
if curl -sf --max-time 3 "$server/__dev/config" 2>/dev/null | grep -q ownMailPushDelayMs; then
    reuse=1
else
    reuse=0
    status=0
    curl -s -o /dev/null --max-time 3 "$server/" 2>/dev/null || status=$?
    if ((status != 7)); then
        echo "run: something else answers on $server, not the development server." >&2
        echo "run: pick another port, e.g.  OSTREL_DEVSERVER_PORT=3100 scripts/run.sh" >&2
        exit 1
    fi
fi

cat >"$root/.env" <<ENV
# Written by scripts/run.sh for the local development server.
API_URL=$server
WEB_SOCKET_URL=$server/user
WEB_SOCKET_EMAIL_URL=$server/email
WEB_SOCKET_LOGIN_URL=$server/login
GOOGLE_CLIENT_ID=ostrel-development
GOOGLE_OAUTH_REDIRECT_URL=$server/auth/google/callback
GOOGLE_AUTH_URL=$server/dev/consent
ENV

if [[ ! -f "$build/src/ostrel" ]]; then
    say "building the program in $build with $jobs jobs: the first build takes a few minutes (about 3, longer on a small machine; OSTREL_JOBS=N builds with N jobs), later ones seconds"
else
    say "building the program in $build (only what changed)"
fi
quietly "$build/run-configure.log" cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Debug
quietly "$build/run-build.log" cmake --build "$build" -j "$jobs" --target ostrel

if ((reuse)); then
    say "the development server already runs on $server; using it"
else
    log="$build/devserver.log"
    node "$root/tools/devserver/server.js" --port "$port" --dev-controls >"$log.out" 2>"$log" &
    server_pid=$!
    trap 'kill "$server_pid" 2>/dev/null || true' EXIT
    for _ in $(seq 1 100); do
        grep -q OSTREL_DEVSERVER_LISTENING "$log.out" 2>/dev/null && break
        kill -0 "$server_pid" 2>/dev/null || { cat "$log" >&2; exit 1; }
        sleep 0.1
    done
    say "development server on $server with sample mail (log: $log)"
fi

program_log="$build/ostrel.log"
say "starting Ostrel: sign in with \"Sign in with Gmail\"; end it with the tray icon's Exit or Ctrl+C here"
if ((verbose)); then
    "$build/src/ostrel" --env "$root/.env" "${program_args[@]}"
else
    say "the program's messages go to $program_log (--verbose shows them here)"
    "$build/src/ostrel" --env "$root/.env" "${program_args[@]}" >"$program_log" 2>&1
fi
