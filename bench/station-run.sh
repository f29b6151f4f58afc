#!/usr/bin/env bash
# Shared by the timed runs of the real program (station-memory.sh,
# station-rtsp-cpu.sh, station-status-cost.sh): a work folder, a station of
# its own copied into it and run under xvfb-run, its processor ticks and
# memory, and a cleanup that ends the station first (it ends its office with
# it), then lets xvfb-run end its X server by itself (killed, it would leave
# the server behind), then the script's other jobs. Sourced, not run; the
# script may set STATION_RUN_CLEANUP to a command run before the folder goes.
work=$(mktemp -d)
pid=""
xvfb=""

station_stop() {
  if [ -n "$pid" ] && kill "$pid" 2>/dev/null; then
    for _ in $(seq 1 100); do kill -0 "$pid" 2>/dev/null || break; sleep 0.1; done
  fi
  if [ -n "$xvfb" ]; then
    for _ in $(seq 1 50); do kill -0 "$xvfb" 2>/dev/null || break; sleep 0.1; done
  fi
  pid=""
  xvfb=""
}
station_run_cleanup() {
  station_stop
  jobs -p | xargs -r kill 2>/dev/null || true
  [ -z "${STATION_RUN_CLEANUP:-}" ] || eval "$STATION_RUN_CLEANUP" 2>/dev/null || true
  rm -rf "$work"
}
trap station_run_cleanup EXIT

ticks() { awk '{print $14 + $15}' "/proc/$1/stat"; }
# Ticks over seconds as a percentage of one core, with the given decimals.
percent() { awk -v t="$1" -v hz="$(getconf CLK_TCK)" -v s="$2" -v d="${3:-1}" 'BEGIN {printf "%.*f", d, t * 100 / hz / s}'; }
kib() { awk -v key="$1:" '$1 == key {print $2}' "/proc/$2/status"; }

# Copies the built station into <work>/station (its settings go to
# <work>/station/bin/FormLayout.ini).
station_copy() {
  mkdir -p "$work/station/bin"
  cp "$1/app/gate-station" "$1/app/"*.xlsx "$work/station/"
}

# Starts the copied station under xvfb-run; sets pid, or fails with the reason.
station_start() {
  TMPDIR="$work" xvfb-run -a -s "-screen 0 1600x900x24" "$work/station/gate-station" >"$work/station.log" 2>&1 &
  xvfb=$!
  pid=""
  for _ in $(seq 1 300); do
    pid=$(pgrep -f "^$work/station/gate-station" | head -1 || true)
    [ -n "$pid" ] && return 0
    sleep 0.1
  done
  echo "the station did not start (another station of this user running?)" >&2
  exit 1
}
