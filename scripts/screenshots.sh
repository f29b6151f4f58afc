#!/usr/bin/env bash
# Takes screenshots of the station on the simulated site under Xvfb:
# the main window, the settings dialog (F1), the grid's search bar (Ctrl+F),
# the delivery-note list window with the day's printed notes,
# and the printed delivery notes (portrait and landscape, rendered from the PDF
# the print queue wrote), into docs/screenshots/. Needs imagemagick, x11-apps
# and xdotool.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/setup-deps.sh --screenshots
bash scripts/build.sh build
source scripts/demo-site.sh
demo_site_start build
out=docs/screenshots
mkdir -p "$out"
build/tests/delivery/print_sample_notes "$out"
export DISPLAY=:98
Xvfb :98 -screen 0 1600x900x24 >/dev/null 2>&1 &
xvfb=$!
trap 'kill $DEMO_PIDS $xvfb 2>/dev/null || true; [ -z "$DEMO_CUPS" ] || bash scripts/cups/station-cups.sh stop "$DEMO_CUPS"' EXIT
sleep 1
build/app/gate-station &
station=$!
sleep 6
shot() { xwd -root -silent | convert xwd:- "$out/$1"; echo "wrote $out/$1"; }
shot main-window.png
xdotool mousemove 300 300 click 1
xdotool key F1
sleep 1
shot settings-dialog.png
xdotool key Escape
sleep 0.5
xdotool mousemove 200 200 click 1
xdotool key ctrl+f
sleep 0.5
xdotool type --delay 50 "A"
sleep 0.5
shot grid-search.png
xdotool key Escape
# 补打送货单, then 查询 in the list window (positions of the designed layout at 1600 x 900).
xdotool mousemove 491 822 click 1
sleep 2
xdotool mousemove 978 110 click 1
sleep 2
shot deliver-list.png
xdotool key Escape
sleep 0.5
kill "$station"
wait "$station" || true
