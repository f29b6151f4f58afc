#!/usr/bin/env bash
# The running station on a busy day: its resident memory with 3000 open
# deliveries in its grid and four live pictures at 10 frames per second, its
# processor share (and the camera simulator's) over 10 s; then, after warm
# prints of delivery notes to a CUPS queue of its own, the resident memory of
# its office (the station's child processes) and of the station again.
# Usage: bench/station-memory.sh [build-dir] [prints, default 10]
# STATION_MEMORY_BACKEND_PORT (18090) and STATION_MEMORY_CONTROL (127.0.0.1:9490)
# move the simulators; the cameras are on 127.0.0.91 to 127.0.0.94. Only one
# station runs per user: the script stops when another one holds the lock.
set -euo pipefail
cd "$(dirname "$0")/.."
build="${1:-build}"
prints="${2:-10}"
port="${STATION_MEMORY_BACKEND_PORT:-18090}"
control="${STATION_MEMORY_CONTROL:-127.0.0.1:9490}"
source bench/station-run.sh
STATION_RUN_CLEANUP='bash scripts/cups/station-cups.sh stop "$work/cups"'

# The busy day; its first <prints> deliveries are registered trucks of a
# supplier with a consignor schedule today, so their plates print a note.
python3 - "$work/busy-day.json" "$prints" <<'PY'
import json, sys
seed = json.load(open("tools/backend-sim/seed-day.json"))
base = seed["details"]
printable = dict(base[19], supplierId="1003")
prints = int(sys.argv[2])
seed["details"] = [dict(printable if i < prints else base[i % len(base)], dayOffset=0,
                        flag="0" if i < prints or i % 3 else "1", carNumber="皖E%d" % (10000 + i))
                   for i in range(3000)]
json.dump(seed, open(sys.argv[1], "w"), ensure_ascii=False)
PY
"$build/tools/backend-sim/gate-backend-sim" --port "$port" --db :memory: --seed "$work/busy-day.json" \
  </dev/null >"$work/backend-sim.log" 2>&1 &
"$build/tools/camera-sim/gate-camera-sim" --camera entry1=127.0.0.91 --camera entry2=127.0.0.92 \
  --camera exit1=127.0.0.93 --camera exit2=127.0.0.94 --preview-fps 10 --quiet --control "$control" \
  >"$work/camera-sim.log" 2>&1 &
camsim=$!
STATION_CUPS_OWNER=$$ bash scripts/cups/station-cups.sh start "$work/cups" "$work/notes" >"$work/cups.env"
export "$(cat "$work/cups.env")"

mkdir -p "$work/station/bin"
cp "$build/app/gate-station" "$build/app/"*.xlsx "$work/station/"
printf '%s\r\n' "[FRMMAIN_TOLLIX]" "SERVERIP=http://127.0.0.1:$port/" "IMAGEURL=http://127.0.0.1:$port" \
  "USERNO=gate01" "PASSWORD=123456" "PRINTEXCELOUT=0" "PRINTMODEL=1" "PRINTFLAG=1" "PRINTIMAGE=0" \
  "INPUTIP=127.0.0.91" "INPUTIP2=127.0.0.92" "OUTPUTIP=127.0.0.93" "OUTPUTIP2=127.0.0.94" \
  >"$work/station/bin/FormLayout.ini"
sleep 1
TMPDIR="$work" xvfb-run -a -s "-screen 0 1600x900x24" "$work/station/gate-station" >"$work/station.log" 2>&1 &
xvfb=$!

# Up once the day's list was loaded into the grid; then the pictures run a while.
for _ in $(seq 1 600); do
  pid=$(pgrep -f "^$work/station/gate-station" | head -1 || true)
  [ -n "$pid" ] && compgen -G "$work/station/Log/Debug/printShipList_*" >/dev/null && break
  sleep 0.1
done
sleep 1
if [ -z "$pid" ] || ! kill -0 "$pid" 2>/dev/null; then
  echo "the station did not start or ended at once (another station of this user running?)" >&2
  exit 1
fi
sleep 5

# The station's descendants: its office and the office's helpers.
descendants() {
  local child
  for child in $(pgrep -P "$1" || true); do
    echo "$child"
    descendants "$child"
  done
}
office_kib() {
  local total=0 count=0 p k
  for p in $(descendants "$pid"); do
    k=$(kib VmRSS "$p" 2>/dev/null || true)
    [ -n "$k" ] || continue
    total=$((total + k))
    count=$((count + 1))
  done
  echo "$total kB in $count processes"
}

# The station's resident memory, and of it its own (not the shared libraries' and fonts').
station_memory() { echo "station VmRSS $(kib VmRSS "$pid") kB (RssAnon $(kib RssAnon "$pid") kB)"; }

host="${control%:*}"
cport="${control##*:}"
rows=$(cat "$work"/station/Log/Debug/printShipList_* | grep -ao '"carNumber"' | wc -l)
echo "rows in the day's list the station loaded: $rows; previews at 10 frames/s, cameras and their connections:"
echo list | nc -q1 "$host" "$cport"
echo "$(station_memory), peak VmHWM $(kib VmHWM "$pid") kB"
echo "office before prints (warmed at start-up): $(office_kib)"
before=$(ticks "$pid")
simBefore=$(ticks "$camsim")
sleep 10
echo "station CPU over 10 s: $(percent $(($(ticks "$pid") - before)) 10)% of one core"
echo "camera simulator CPU over 10 s: $(percent $(($(ticks "$camsim") - simBefore)) 10)% of one core"

# Warm prints: each plate is a full entry with its note printed to the queue.
for i in $(seq 0 $((prints - 1))); do
  echo "plate entry1 皖E$((10000 + i)) 蓝色" | nc -q1 "$host" "$cport" >/dev/null
  for _ in $(seq 1 600); do
    [ "$(find "$work/notes" -name '*.pdf' | wc -l)" -gt "$i" ] && break
    sleep 0.1
  done
  # The station's memory along the way: growth that goes on is a leak, growth
  # that levels off is the allocator's and the caches' working room.
  if [ $(((i + 1) % 50)) -eq 0 ] && [ "$i" -lt $((prints - 1)) ]; then
    echo "after $((i + 1)) prints: $(station_memory)"
  fi
done
printed=$(find "$work/notes" -name '*.pdf' | wc -l)
echo "notes printed: $printed of $prints"
echo "after $printed warm prints: $(station_memory), office $(office_kib)"
