#!/usr/bin/env bash
# Takes screenshots of the station on the simulated site under Xvfb:
# the main window with a plate at each lane, the settings dialog (F1), its camera tab and its
# repeated reads tab, the
# grid's search bar (Ctrl+F), the delivery-note list window with the day's
# printed notes on a 1600 x 900 screen and again on a 1280 x 720 one,
# the printed delivery notes (portrait and landscape, rendered from the PDF
# the print queue wrote), the ledger window 通行记录 over a morning of demo
# rows (drawn offscreen at 1600 x 900) and the status page (headless
# Chromium), into docs/screenshots/. Needs imagemagick, x11-apps and xdotool.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/setup-deps.sh --screenshots
bash scripts/build.sh build
source scripts/demo-site.sh
demo_site_start build
out=docs/screenshots
mkdir -p "$out"
build/tests/delivery/print_sample_notes "$out"
build/tests/ledger/ledger_window_shot "$out"
bash scripts/status-page-shot.sh build
control="${DEMO_CONTROL:-127.0.0.1:9400}"
xvfbs=""
trap 'kill $DEMO_PIDS $xvfbs 2>/dev/null || true; [ -z "$DEMO_CUPS" ] || bash scripts/cups/station-cups.sh stop "$DEMO_CUPS"' EXIT
shot() { xwd -root -silent | convert xwd:- "$out/$1"; echo "wrote $out/$1"; }
# A command to the simulated cameras, e.g. "plate entry1 闽C22222".
camera() {
  exec 3<>"/dev/tcp/${control%:*}/${control#*:}"
  printf '%s\n' "$1" >&3
  read -r _ <&3
  exec 3<&-
}
# Starts the station on a new virtual screen of the given size.
station_on_screen() {
  export DISPLAY="$1"
  Xvfb "$1" -screen 0 "$2x24" >/dev/null 2>&1 &
  xvfbs="$xvfbs $!"
  sleep 1
  build/app/gate-station &
  station=$!
  sleep 6
}
# 补打送货单 (its place at the bottom of the grid panel), then 查询 in the list window.
open_deliver_list() {
  eval "$(xdotool search --sync --name '^车辆进场打印$' getwindowgeometry --shell)"
  xdotool mousemove 491 $((Y + HEIGHT - 78)) click 1
  sleep 2
  local list
  list="$(xdotool search --sync --name '^送货单列表$' | head -n 1)"
  xdotool mousemove --window "$list" 946 36 click 1
  sleep 2
}
stop_station() {
  kill "$station"
  wait "$station" || true
}

station_on_screen :98 1600x900
# A new-energy plate of eight characters at the entry, one of seven at the
# exit: the plate fields show both whole.
camera "plate entry1 粤B12345D 绿色"
camera "plate exit1 闽C22222 黄色"
sleep 2
shot main-window.png
xdotool mousemove 300 300 click 1
xdotool key F1
sleep 1
shot settings-dialog.png
# The camera connections tab: the third.
xdotool key ctrl+Tab ctrl+Tab
sleep 0.5
shot settings-cameras.png
# The repeated reads tab: the sixth.
xdotool key ctrl+Tab ctrl+Tab ctrl+Tab
sleep 0.5
shot settings-repeated-reads.png
xdotool key Escape
sleep 0.5
xdotool mousemove 200 200 click 1
xdotool key ctrl+f
sleep 0.5
xdotool type --delay 50 "A"
sleep 0.5
shot grid-search.png
xdotool key Escape
open_deliver_list
shot deliver-list.png
xdotool key Escape
sleep 0.5
stop_station

station_on_screen :97 1280x720
open_deliver_list
shot deliver-list-1280x720.png
xdotool key Escape
sleep 0.5
stop_station
