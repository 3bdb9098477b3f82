#!/usr/bin/env bash
# Starts or stops the development server for the integration tests (a CTest fixture).
#   devserver-fixture.sh start STATE_DIR   -> STATE_DIR/port holds the chosen port
#   devserver-fixture.sh stop STATE_DIR
set -euo pipefail

action="$1"
state="$2"
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)"

case "$action" in
start)
    mkdir -p "$state"
    rm -f "$state/port" "$state/pid"
    node "$root/tools/devserver/server.js" --port 0 --dev-controls --quiet \
        --port-file "$state/port" >"$state/stdout.log" 2>"$state/stderr.log" &
    echo $! >"$state/pid"
    for _ in $(seq 1 200); do
        if [[ -s "$state/port" ]]; then
            echo "development server on port $(cat "$state/port")"
            exit 0
        fi
        if ! kill -0 "$(cat "$state/pid")" 2>/dev/null; then
            echo "the development server did not start:" >&2
            cat "$state/stderr.log" >&2
            exit 1
        fi
        sleep 0.1
    done
    echo "the development server did not report its port in time" >&2
    exit 1
    ;;
stop)
    if [[ -f "$state/pid" ]]; then
        kill "$(cat "$state/pid")" 2>/dev/null || true
        rm -f "$state/pid" "$state/port"
    fi
    ;;
*)
    echo "usage: $0 start|stop STATE_DIR" >&2
    exit 2
    ;;
esac
