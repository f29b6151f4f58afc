#!/usr/bin/env bash
# The simulated site: the backend simulator and four simulated cameras on
# loopback, and station settings that point at them. Sourced by the run and
# screenshot scripts after a build; stops the simulators when the shell exits.
#   demo_site_start <build-dir>   starts everything, writes the settings if missing
# A simulator that cannot start (its port taken, say) stops the script with the
# reason on the terminal: the station must never talk to whatever holds the port.
# DEMO_BACKEND_PORT (default 18080), DEMO_CAMERA_PORT (9410) and DEMO_CONTROL
# (127.0.0.1:9400) move the backend simulator, the cameras and their control port;
# DEMO_PDF_PRINTER=1 prints to PDF files even when the machine has a printer.
# DEMO_BRIDGED=1 makes the entry lane's two cameras bridged (standard parts):
# plates pushed over HTTP, barriers behind the Modbus TCP server of pymodbus
# (coil writes logged to <demo>/relays.jsonl), boards behind simulated serial
# device servers, live pictures from GStreamer's RTSP server.
# DEMO_SCENARIO=<file> has the cameras play that scenario file; the file of the
# same name ending in ".backend", when there is one, adds records to the backend
# simulator at its times ("+seconds table record" lines, see demo_backend_play).
set -euo pipefail
DEMO_SCRIPTS="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"

# Waits until process <pid> listens on <address:port>; fails with the reason
# when the process ends first or does not listen within 10 s.
demo_wait_listening() {
  local pid="$1" where="$2" name="$3" log="$4"
  for _ in $(seq 1 100); do
    if ! kill -0 "$pid" 2>/dev/null; then
      echo "$name could not start:" >&2
      tail -n 5 "$log" >&2
      return 1
    fi
    if ss -ltnpH "src $where" 2>/dev/null | grep -q "pid=$pid,"; then
      return 0
    fi
    sleep 0.1
  done
  echo "$name does not listen on $where after 10 s; see $log" >&2
  return 1
}

# The printer of the delivery notes: the machine's default printer when it has
# one, else a CUPS server of the site's own whose queue writes each note as a
# PDF file into <demo>/notes (exported as CUPS_SERVER for the station's office).
demo_printer_start() {
  local demo="$1"
  local default
  default="$(timeout 5 lpstat -d 2>/dev/null | sed -n 's/^system default destination: //p' || true)"
  if [ -n "$default" ] && [ -z "${DEMO_PDF_PRINTER:-}" ]; then
    echo "Delivery notes print on this machine's default printer $default."
    return 0
  fi
  local out
  out="$(bash "$DEMO_SCRIPTS/cups/station-cups.sh" start "$demo/cups" "$demo/notes")" || {
    echo "The print server could not start; see $demo/cups/log" >&2
    exit 1
  }
  DEMO_CUPS="$demo/cups"
  export "${out?}"
  echo "Delivery notes print as PDF files into $(cd "$demo/notes" && pwd) (print server $CUPS_SERVER)."
}

# Plays "+<seconds> <table> <JSON record>" lines against the backend simulator's
# control endpoint, each that many seconds after the line before; "#" starts a comment.
demo_backend_play() {
  local file="$1" base="$2" when table record
  while read -r when table record; do
    case "$when" in "" | "#"*) continue ;; esac
    record="${record%%  #*}"
    sleep "${when#+}"
    curl -sf -X POST "$base/_sim/records/$table" -H 'Content-Type: application/json' -d "$record" >/dev/null ||
      echo "backend scenario: $table $record was refused" >&2
  done <"$file"
}

# The standard parts of the bridged entry lane: the relay module and the RTSP
# camera stream (the plate pushes and boards are the camera simulator's).
demo_bridged_parts_start() {
  local demo="$1"
  local python=/usr/bin/python3
  "$python" "$DEMO_SCRIPTS/../tools/site-sim/relay_server.py" --bind 127.0.0.1 --port 15020 --units 1 --coils 2 \
      --log "$demo/relays.jsonl" >"$demo/relay-server.log" 2>&1 &
  DEMO_PIDS="$DEMO_PIDS $!"
  demo_wait_listening "$!" "127.0.0.1:15020" relay_server.py "$demo/relay-server.log" || exit 1
  "$python" "$DEMO_SCRIPTS/../tools/site-sim/rtsp_server.py" --bind 127.0.0.1 --port 8554 --path live --fps 5 \
      >"$demo/rtsp-server.log" 2>&1 &
  DEMO_PIDS="$DEMO_PIDS $!"
  demo_wait_listening "$!" "127.0.0.1:8554" rtsp_server.py "$demo/rtsp-server.log" || exit 1
  echo "Bridged entry lane: relay module on 127.0.0.1:15020 (coil writes in $demo/relays.jsonl),"
  echo "  camera stream rtsp://127.0.0.1:8554/live, pushes to the station on 127.0.0.1:9480, boards on port 9520"
}

# The station's settings for the simulated site: the main section, and with
# DEMO_BRIDGED=1 the bridged entry cameras' sections.
demo_write_settings() {
  local ini="$1" port="$2" suffix="$3"
  local lines=("[FRMMAIN_TOLLIX]" "SERVERIP=http://127.0.0.1:$port/" "IMAGEURL=http://127.0.0.1:$port"
    "USERNO=gate01" "PASSWORD=123456" "PRINTEXCELOUT=0" "PRINTMODEL=1" "PRINTFLAG=1" "PRINTIMAGE=0"
    "INPUTIP=127.0.0.11$suffix" "INPUTIP2=127.0.0.12$suffix" "OUTPUTIP=127.0.0.21$suffix"
    "OUTPUTIP2=127.0.0.22$suffix" "EMISSIONSTANDARDS=1" "RZPNL_LEFT=760")
  if [ -n "${DEMO_BRIDGED:-}" ]; then
    lines+=("PUSHPORT=9480" "PUSHBIND=127.0.0.1")
    local coil=0 camera host
    for camera in ENTRY1 ENTRY2; do
      host="127.0.0.1$((coil + 1))"
      lines+=("[CAMERA_$camera]" "KIND=bridged" "MAPPLATE=/event/plate/number" "MAPCOLOUR=/event/plate/color"
        "MAPTIME=/event/time" "MAPPICTURE=/event/images/scene" "MAPPLATEPICTURE=/event/images/plate"
        "RTSP=rtsp://127.0.0.1:8554/live" "RELAY=modbus://127.0.0.1:15020/1/$coil" "PULSEMS=500"
        "BOARD=tcp://$host:9520")
      coil=$((coil + 1))
    done
  fi
  printf '%s\r\n' "${lines[@]}" >"$ini"
  chmod 600 "$ini"
  echo "Wrote the simulated site's settings to $ini"
}

demo_site_start() {
  local build="$1"
  local demo="$build/demo"
  local port="${DEMO_BACKEND_PORT:-18080}"
  local control="${DEMO_CONTROL:-127.0.0.1:9400}"
  local cport="${DEMO_CAMERA_PORT:-9410}"
  local suffix=""
  [ "$cport" = 9410 ] || suffix=":$cport"
  mkdir -p "$demo" "$build/app/bin"
  DEMO_PIDS=""
  DEMO_CUPS=""
  trap 'kill $DEMO_PIDS 2>/dev/null || true; [ -z "$DEMO_CUPS" ] || bash "$DEMO_SCRIPTS/cups/station-cups.sh" stop "$DEMO_CUPS"' EXIT

  "$build/tools/backend-sim/gate-backend-sim" --port "$port" --db "$demo/backend.db" \
      >"$demo/backend-sim.log" 2>&1 &
  DEMO_PIDS="$!"
  demo_wait_listening "$!" "127.0.0.1:$port" gate-backend-sim "$demo/backend-sim.log" || exit 1

  local scenario=()
  [ -z "${DEMO_SCENARIO:-}" ] || scenario=(--scenario "$DEMO_SCENARIO")
  local entryCameras=(--camera "entry1=127.0.0.11:$cport" --camera "entry2=127.0.0.12:$cport")
  if [ -n "${DEMO_BRIDGED:-}" ]; then
    demo_bridged_parts_start "$demo"
    entryCameras=(--bridged entry1=127.0.0.11 --bridged entry2=127.0.0.12 --push-to http://127.0.0.1:9480)
  fi
  "$build/tools/camera-sim/gate-camera-sim" "${entryCameras[@]}" \
      --camera "exit1=127.0.0.21:$cport" --camera "exit2=127.0.0.22:$cport" \
      --preview-fps 10 --quiet --control "$control" --journal "$demo/cameras.jsonl" "${scenario[@]}" \
      >"$demo/camera-sim.log" 2>&1 &
  DEMO_PIDS="$DEMO_PIDS $!"
  demo_wait_listening "$!" "$control" gate-camera-sim "$demo/camera-sim.log" || exit 1
  local scenarioFile="${DEMO_SCENARIO:-}"
  local backendScenario="${scenarioFile%.*}.backend"
  if [ -n "${DEMO_SCENARIO:-}" ] && [ -f "$backendScenario" ]; then
    demo_backend_play "$backendScenario" "http://127.0.0.1:$port" 2>>"$demo/backend-sim.log" &
    DEMO_PIDS="$DEMO_PIDS $!"
  fi
  [ -z "${DEMO_SCENARIO:-}" ] || echo "Playing $DEMO_SCENARIO; the cameras journal to $demo/cameras.jsonl"

  demo_printer_start "$demo"

  local ini="$build/app/bin/FormLayout.ini"
  # Written when missing, and again when they were written for the other kind
  # of entry lane (bridged or not) than this run's.
  local bridgedIni=""
  [ ! -f "$ini" ] || ! grep -q "^KIND=bridged" "$ini" || bridgedIni=1
  if [ ! -f "$ini" ] || [ "$bridgedIni" != "${DEMO_BRIDGED:+1}" ]; then
    demo_write_settings "$ini" "$port" "$suffix"
  fi
  echo "Backend simulator on http://127.0.0.1:$port/ (account gate01 / 123456), log $demo/backend-sim.log"
  echo "Cameras on 127.0.0.11, .12 (entry) and .21, .22 (exit); control: nc ${control/:/ }"
  echo "  e.g. echo 'plate entry1 苏B9A512' | nc -q1 ${control/:/ }; journal $demo/cameras.jsonl"
}
