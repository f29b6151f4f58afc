#!/usr/bin/env bash
# The simulated site starts only with its own simulators: a port that something
# else holds stops the run command with the reason, before the station starts.
# Usage: demo_site_test.sh <source-dir> <build-dir>
set -u
src="$1"
build="$2"
work=$(mktemp -d)
holder=""
trap '[ -n "$holder" ] && kill $holder 2>/dev/null; rm -rf "$work" 2>/dev/null' EXIT
failures=0

# A port below the system's ephemeral range (which the other tests' sockets
# draw from while this one runs) that no socket uses now.
free_port() {
  local p first
  first=$(cut -f1 /proc/sys/net/ipv4/ip_local_port_range 2>/dev/null || echo 32768)
  while :; do
    p=$(shuf -i "10000-$((first - 1))" -n 1)
    [ -z "$(ss -tanH "sport = :$p")" ] && { echo "$p"; return; }
  done
}

# A build folder of its own, so that the real one's settings stay untouched.
mkdir -p "$work/build"
ln -s "$build/tools" "$work/build/tools"

start_site() {
  rm -f "$work/build/app/bin/FormLayout.ini"
  (cd "$src" && source scripts/demo-site.sh && demo_site_start "$work/build" && echo SITE-STARTED) 2>&1
}

check() {
  local name="$1" expected="$2" output="$3"
  if grep -q -- "$expected" <<<"$output"; then
    echo "ok: $name"
  else
    echo "FAILED: $name: expected '$expected' in:"
    echo "$output"
    failures=$((failures + 1))
  fi
}

taken=$(free_port)
nc -lk 127.0.0.1 "$taken" >/dev/null 2>&1 &
holder=$!
for _ in $(seq 1 50); do [ -n "$(ss -ltnH "src 127.0.0.1:$taken")" ] && break; sleep 0.1; done

out=$(DEMO_BACKEND_PORT=$taken DEMO_CONTROL=127.0.0.1:$(free_port) DEMO_CAMERA_PORT=$(free_port) start_site)
check "backend port taken: the simulator's failure is shown" "gate-backend-sim could not start" "$out"
if grep -q SITE-STARTED <<<"$out"; then echo "FAILED: site started beside a taken backend port"; failures=$((failures + 1)); fi

out=$(DEMO_BACKEND_PORT=$(free_port) DEMO_CONTROL=127.0.0.1:$taken DEMO_CAMERA_PORT=$(free_port) start_site)
check "control port taken: the simulator's failure is shown" "gate-camera-sim could not start" "$out"
if grep -q SITE-STARTED <<<"$out"; then echo "FAILED: site started beside a taken control port"; failures=$((failures + 1)); fi

port=$(free_port)
out=$(DEMO_BACKEND_PORT=$port DEMO_CONTROL=127.0.0.1:$(free_port) DEMO_CAMERA_PORT=$(free_port) start_site)
check "free ports: the site starts" "SITE-STARTED" "$out"
check "free ports: settings point at the simulator" "SERVERIP=http://127.0.0.1:$port/" \
  "$(cat "$work/build/app/bin/FormLayout.ini" 2>/dev/null)"


[ "$failures" -eq 0 ]
