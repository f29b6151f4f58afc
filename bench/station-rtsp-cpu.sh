#!/usr/bin/env bash
# The running station with its four cameras bridged, each pulling the live
# picture over RTSP from GStreamer's RTSP server (tools/site-sim/rtsp_server.py)
# and showing 5 pictures a second: the station's processor share over 20 s,
# beside the same station with no camera at all and the server's own share.
# Usage: bench/station-rtsp-cpu.sh [build-dir] [stream WIDTHxHEIGHT@FPS, default 640x360@10]
# The server listens on 127.0.0.96:18596, the backend simulator on 127.0.0.1:18097.
# Only one station runs per user: the script stops when another one holds the lock.
set -euo pipefail
cd "$(dirname "$0")/.."
build="${1:-build}"
stream="${2:-640x360@10}"
size="${stream%@*}"
fps="${stream#*@}"
port=18097
source bench/station-run.sh

"$build/tools/backend-sim/gate-backend-sim" --port "$port" --db :memory: </dev/null >"$work/backend-sim.log" 2>&1 &
/usr/bin/python3 tools/site-sim/rtsp_server.py --bind 127.0.0.96 --port 18596 --path live --fps "$fps" \
  --width "${size%x*}" --height "${size#*x}" >"$work/rtsp-server.log" 2>&1 &
server=$!
for _ in $(seq 1 100); do grep -q listening "$work/rtsp-server.log" && break; sleep 0.1; done
station_copy "$build"

# One run of the station for 20 s; with "bridged" its four cameras pull the stream.
measure() {
  local lines=("[FRMMAIN_TOLLIX]" "SERVERIP=http://127.0.0.1:$port/" "USERNO=gate01" "PASSWORD=123456" "PUSHPORT=0")
  if [ "$1" = bridged ]; then
    lines+=("INPUTIP=127.0.0.97" "INPUTIP2=127.0.0.98" "OUTPUTIP=127.0.0.99" "OUTPUTIP2=127.0.0.100")
    for camera in ENTRY1 ENTRY2 EXIT1 EXIT2; do
      lines+=("[CAMERA_$camera]" "KIND=bridged" "RTSP=rtsp://127.0.0.96:18596/live")
    done
  fi
  printf '%s\r\n' "${lines[@]}" >"$work/station/bin/FormLayout.ini"
  station_start
  sleep 8
  local before serverBefore
  before=$(ticks "$pid")
  serverBefore=$(ticks "$server")
  sleep 20
  echo "$1: station CPU over 20 s: $(percent $(($(ticks "$pid") - before)) 20)% of one core;" \
    "RTSP server: $(percent $(($(ticks "$server") - serverBefore)) 20)%"
  station_stop
}

echo "stream ${size} at ${fps} frames/s, 5 pictures/s shown per camera"
measure none
measure bridged
