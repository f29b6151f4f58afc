#!/usr/bin/env bash
# Installs every Debian package the station needs to build, run and test.
# Safe to run again: apt-get only installs what is missing.
set -euo pipefail
export DEBIAN_FRONTEND=noninteractive
SUDO=""
if [ "$(id -u)" -ne 0 ]; then SUDO="sudo"; fi

PACKAGES=(
  build-essential cmake ninja-build pkg-config git
  qt6-base-dev qt6-base-dev-tools qt6-base-private-dev libqt6svg6 qt6-qpa-plugins libgl-dev
  libcurl4-openssl-dev nlohmann-json3-dev libsimdjson-dev libjpeg62-turbo-dev libpng-dev zlib1g-dev
  libssl-dev libsqlite3-dev libcpp-httplib-dev libxlsxwriter-dev sqlite3
  libgtest-dev libgmock-dev libbenchmark-dev
  libfreetype-dev fonts-wqy-zenhei xvfb xauth x11-utils curl netcat-openbsd iproute2
  # Delivery notes: the office (with its SDK for the UNO headers), the Calibri
  # metrics that the templates' column widths are made for, and the print
  # system (with its client library, which tells an unreachable print server)
  # with the tools that turn printed pages into pictures.
  libreoffice-calc libreoffice-dev fonts-crosextra-carlito
  cups-daemon cups-client libcups2-dev poppler-utils procps
  # Closing a note's window as the operator does, in the office tests.
  xdotool
  # The Debian package and its check (packaging/check-package.sh).
  dpkg-dev python3
  # Barrier relays over Modbus TCP (camera/ModbusRelay), and the simulated
  # site's relay module for their tests (tools/site-sim/relay_server.py).
  libmodbus-dev python3-pymodbus python3-serial-asyncio
  # Live pictures over RTSP: FFmpeg's libraries (camera/RtspStream), and the
  # simulated site's RTSP server (tools/site-sim/rtsp_server.py, also started by
  # the tests): GStreamer's RTSP server for Python with its MJPEG and H.264 parts.
  libavformat-dev libavcodec-dev libswscale-dev libavutil-dev
  gir1.2-gst-rtsp-server-1.0 python3-gi gstreamer1.0-plugins-base gstreamer1.0-plugins-good
  gstreamer1.0-plugins-ugly
  # promtool, which checks and tests the alert rules (packaging/prometheus) and
  # the status server's metrics; a real browser for the status page's tests.
  prometheus chromium
)
# Extra tools, only when asked for: those of scripts/screenshots.sh, and clang
# with its libFuzzer and sanitizer runtimes for scripts/fuzz.sh.
for option in "$@"; do
  case "$option" in
    --screenshots) PACKAGES+=(imagemagick x11-apps) ;;
    --fuzz) PACKAGES+=(clang libclang-rt-dev) ;;
    *) echo "setup-deps.sh: unknown option $option (--screenshots, --fuzz)" >&2; exit 2 ;;
  esac
done

missing=()
for p in "${PACKAGES[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
if [ "${#missing[@]}" -gt 0 ]; then
  $SUDO apt-get update -q
  $SUDO apt-get install -y -q --no-install-recommends "${missing[@]}"
fi
