#!/usr/bin/env bash
# Installs what is missing, builds and starts the station. Without a display
# the window runs on a virtual X server (Xvfb).
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/setup-deps.sh
bash scripts/build.sh build
station=build/app/gate-station
if [ -z "${DISPLAY:-}" ] && [ -z "${WAYLAND_DISPLAY:-}" ]; then
  echo "No display: starting the station under Xvfb (use xwd or a screenshot tool on :99 to look at it)."
  exec xvfb-run -a -n 99 -s "-screen 0 1600x900x24" "$station"
fi
exec "$station"
