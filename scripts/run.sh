#!/usr/bin/env bash
# Builds the program, starts the development server with sample mail on 127.0.0.1:3000,
# writes a .env that points at it, and starts the program.
set -euo pipefail

root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
build="${OSTREL_BUILD_DIR:-$root/build}"
port="${OSTREL_DEVSERVER_PORT:-3000}"
server="http://127.0.0.1:$port"

"$root/scripts/deps.sh"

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

cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Debug >/dev/null
cmake --build "$build" -j "${OSTREL_JOBS:-2}" --target ostrel

if curl -s -o /dev/null "$server/__dev/config" 2>/dev/null; then
    echo "run: a server already answers on $server; using it"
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
    echo "run: development server on $server (log: $log)"
fi

"$build/src/ostrel" --env "$root/.env" "$@"
