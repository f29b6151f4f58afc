#!/usr/bin/env bash
# The alert rules that the package installs for the site's Prometheus: promtool
# accepts them, and their unit tests (each alert firing after its wait, and
# silent beside it) pass.
# Usage: prometheus_rules_test.sh [source-dir]   (default: this checkout)
set -euo pipefail
src="${1:-$(cd "$(dirname "$0")/../.." && pwd)}"
rules_dir="$src/packaging/prometheus"

if ! command -v promtool >/dev/null; then
    echo "promtool not found: install the Debian package prometheus (scripts/setup-deps.sh does)"
    exit 77
fi

promtool check rules "$rules_dir/gate-station.rules.yml"
# The test file names the rules file beside it.
cd "$rules_dir"
promtool test rules gate-station.rules.test.yml
