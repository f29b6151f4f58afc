#!/usr/bin/env bash
# Installs what is missing, builds and starts the station on the simulated
# site (backend simulator and four simulated cameras on loopback). Without a
# display the window runs on a virtual X server (Xvfb, display :99).
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/setup-deps.sh
bash scripts/build.sh build
source scripts/demo-site.sh
demo_site_start build
station=build/app/gate-station
if [ -z "${DISPLAY:-}" ] && [ -z "${WAYLAND_DISPLAY:-}" ]; then
  echo "No display: the station runs under Xvfb (display :99, or the next free one)."
  xvfb-run -a -n 99 -s "-screen 0 1600x900x24" "$station"
else
  "$station"
fi
