#!/usr/bin/env bash
# Resident memory of the running station with a busy day (3000 open
# deliveries) in its grid and four live pictures at 10 frames per second.
# Usage: bench/station-memory.sh [build-dir]
set -euo pipefail
cd "$(dirname "$0")/.."
build="${1:-build}"
work=$(mktemp -d)
trap 'kill $(jobs -p) 2>/dev/null || true; rm -rf "$work"' EXIT
python3 - "$work/busy-day.json" <<'PY'
import json, sys
seed = json.load(open("tools/backend-sim/seed-day.json"))
base = seed["details"]
seed["details"] = [dict(base[i % len(base)], dayOffset=0, flag="1" if i % 3 == 0 else "0",
                        carNumber="皖E%d" % (10000 + i)) for i in range(3000)]
json.dump(seed, open(sys.argv[1], "w"), ensure_ascii=False)
PY
"$build/tools/backend-sim/gate-backend-sim" --port 18090 --db :memory: --seed "$work/busy-day.json" </dev/null >/dev/null 2>&1 &
"$build/tools/camera-sim/gate-camera-sim" --demo --preview-fps 10 --quiet --control 127.0.0.1:9490 >/dev/null 2>&1 &
mkdir -p "$work/station/bin"
cp "$build/app/gate-station" "$work/station/"
printf '%s\r\n' "[FRMMAIN_TOLLIX]" "SERVERIP=http://127.0.0.1:18090/" "USERNO=gate01" "PASSWORD=123456" \
  "INPUTIP=127.0.0.11" "INPUTIP2=127.0.0.12" "OUTPUTIP=127.0.0.21" "OUTPUTIP2=127.0.0.22" >"$work/station/bin/FormLayout.ini"
sleep 1
TMPDIR="$work" xvfb-run -a -s "-screen 0 1600x900x24" "$work/station/gate-station" >/dev/null 2>&1 &
sleep 15
pid=$(pgrep -f "^$work/station/gate-station" | head -1)
echo "rows in the grid: 3000, previews: 4 at 10 frames/s"
grep -E 'VmRSS|VmHWM' "/proc/$pid/status"
ticks() { awk '{print $14 + $15}' "/proc/$pid/stat"; }
before=$(ticks); sleep 10; after=$(ticks)
echo "CPU over 10 s: $(( (after - before) * 100 / $(getconf CLK_TCK) / 10 ))% of one core"
kill "$pid"
