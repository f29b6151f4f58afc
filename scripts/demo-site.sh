#!/usr/bin/env bash
# The simulated site: the backend simulator and four simulated cameras on
# loopback, and station settings that point at them. Sourced by the run and
# screenshot scripts after a build; stops the simulators when the shell exits.
#   demo_site_start <build-dir>   starts everything, writes the settings if missing
set -euo pipefail

demo_site_start() {
  local build="$1"
  local demo="$build/demo"
  mkdir -p "$demo" "$build/app/bin"
  "$build/tools/backend-sim/gate-backend-sim" --port 18080 --db "$demo/backend.db" \
      >"$demo/backend-sim.log" 2>&1 &
  DEMO_PIDS="$!"
  "$build/tools/camera-sim/gate-camera-sim" --demo --preview-fps 10 --quiet \
      --journal "$demo/cameras.jsonl" >"$demo/camera-sim.log" 2>&1 &
  DEMO_PIDS="$DEMO_PIDS $!"
  trap 'kill $DEMO_PIDS 2>/dev/null || true' EXIT

  for _ in $(seq 1 50); do
    if curl -sf http://127.0.0.1:18080/_sim/health >/dev/null; then break; fi
    sleep 0.1
  done

  local ini="$build/app/bin/FormLayout.ini"
  if [ ! -f "$ini" ]; then
    printf '%s\r\n' "[FRMMAIN_TOLLIX]" "SERVERIP=http://127.0.0.1:18080/" "IMAGEURL=http://127.0.0.1:18080" \
      "USERNO=gate01" "PASSWORD=123456" "PRINTEXCELOUT=0" "PRINTMODEL=1" "PRINTFLAG=1" "PRINTIMAGE=0" \
      "INPUTIP=127.0.0.11" "INPUTIP2=127.0.0.12" "OUTPUTIP=127.0.0.21" "OUTPUTIP2=127.0.0.22" \
      "EMISSIONSTANDARDS=1" "RZPNL_LEFT=760" >"$ini"
    chmod 600 "$ini"
    echo "Wrote the simulated site's settings to $ini"
  fi
  echo "Backend simulator on http://127.0.0.1:18080/ (account gate01 / 123456), log $demo/backend-sim.log"
  echo "Cameras on 127.0.0.11, .12 (entry) and .21, .22 (exit); control: nc 127.0.0.1 9400"
  echo "  e.g. echo 'plate entry1 闽A12345 蓝色' | nc -q1 127.0.0.1 9400; journal $demo/cameras.jsonl"
}
