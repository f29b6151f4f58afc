#!/bin/sh
# gate-backend-sim started by its name through PATH, from another working
# folder, still finds the seed file beside the program and starts serving.
set -eu
program="$1"
work=$(mktemp -d)
pid=""
trap 'if [ -n "$pid" ]; then kill "$pid" 2>/dev/null || true; wait "$pid" 2>/dev/null || true; fi; rm -rf "$work"' EXIT
cd "$work"
PATH="$(dirname "$program"):$PATH" gate-backend-sim --port 0 --db :memory: >out 2>err &
pid=$!
tries=0
while [ "$tries" -lt 400 ]; do
    if grep -q "listening on" out; then
        exit 0
    fi
    kill -0 "$pid" 2>/dev/null || break
    sleep 0.05
    tries=$((tries + 1))
done
cat err >&2
exit 1
