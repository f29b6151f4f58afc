#!/usr/bin/env bash
# What the status server costs the running station: its processor share over
# 30 s and its resident memory, with the server off, on but not asked, and
# scraped every 5 s (/metrics, /healthz and the status page, as a site's
# Prometheus and a technician's open page would); and how long /metrics takes
# to answer (curl's total time, median of 20).
# Usage: bench/station-status-cost.sh [build-dir]
# The backend simulator listens on 127.0.0.1:18098, the status server on 127.0.0.1:18597.
# Only one station runs per user: the script stops when another one holds the lock.
set -euo pipefail
cd "$(dirname "$0")/.."
build="${1:-build}"
port=18098
status=18597
source bench/station-run.sh

"$build/tools/backend-sim/gate-backend-sim" --port "$port" --db :memory: </dev/null >"$work/backend-sim.log" 2>&1 &
station_copy "$build"

# One run of 30 s: "off", "idle" (on, not asked) or "scraped".
measure() {
  printf '%s\r\n' "[FRMMAIN_TOLLIX]" "SERVERIP=http://127.0.0.1:$port/" "USERNO=gate01" "PASSWORD=123456" \
    "STATUSPORT=$([ "$1" = off ] && echo 0 || echo $status)" >"$work/station/bin/FormLayout.ini"
  station_start
  sleep 8
  local before scraper=""
  before=$(ticks "$pid")
  if [ "$1" = scraped ]; then
    (while true; do
      for path in metrics healthz ""; do curl -sf -o /dev/null "http://127.0.0.1:$status/$path" || true; done
      sleep 5
    done) &
    scraper=$!
  fi
  sleep 30
  echo "$1: station CPU over 30 s $(percent $(($(ticks "$pid") - before)) 30 2)% of one core, VmRSS $(kib VmRSS "$pid") kB"
  if [ "$1" = scraped ]; then
    kill "$scraper"
    for _ in $(seq 1 20); do
      curl -sf -o /dev/null -w '%{time_total}\n' "http://127.0.0.1:$status/metrics"
    done | sort -n | awk '{t[NR] = $1} END {printf "  /metrics answered in %.2f ms (median of %d)\n", t[int((NR + 1) / 2)] * 1000, NR}'
  fi
  station_stop
}

measure off
measure idle
measure scraped
