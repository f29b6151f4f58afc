#!/usr/bin/env bash
# Runs the test suite under the sanitizers: address+undefined, then thread.
set -euo pipefail
cd "$(dirname "$0")/.."
export QT_QPA_PLATFORM=offscreen
for san in address,undefined thread; do
  dir="build-${san//,/-}"
  BUILD_TYPE=Debug bash scripts/build.sh "$dir" -DGS_SANITIZE="$san" -DGS_BUILD_BENCHMARKS=OFF
  TSAN_OPTIONS="halt_on_error=1 second_deadlock_stack=1 suppressions=$PWD/tests/tsan.supp" \
  ASAN_OPTIONS="detect_leaks=0" \
  UBSAN_OPTIONS="print_stacktrace=1" \
    ctest --test-dir "$dir" --output-on-failure -j"$(nproc)" --timeout 600 -LE no_sanitizer
done
