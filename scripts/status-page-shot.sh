#!/usr/bin/env bash
# Takes the status page's screenshot for the documentation: the demo station
# (tests/health/StatusPageDemo.cpp) served on 127.0.0.129:18799, shot by
# headless Chromium at 1280 x 800 into docs/screenshots/status-page.png.
# Needs a configured build folder (default: build; scripts/build.sh) and
# chromium. Usage: scripts/status-page-shot.sh [build-dir]
set -euo pipefail
cd "$(dirname "$0")/.."
build="${1:-build}"
cmake --build "$build" --target status_page_demo >/dev/null
"$build/tests/health/status_page_demo" 127.0.0.129 18799 &
demo=$!
profile="$(mktemp -d)"
trap 'kill "$demo" 2>/dev/null || true; wait "$demo" 2>/dev/null || true; rm -rf "$profile"' EXIT
for _ in $(seq 50); do
  curl -fs -o /dev/null http://127.0.0.129:18799/healthz && break
  sleep 0.1
done
mkdir -p docs/screenshots
chromium --headless --no-sandbox --disable-gpu --no-first-run --hide-scrollbars --user-data-dir="$profile" \
  --window-size=1280,800 --screenshot="$PWD/docs/screenshots/status-page.png" http://127.0.0.129:18799/ 2>/dev/null
echo "wrote docs/screenshots/status-page.png"
