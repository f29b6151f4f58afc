#!/usr/bin/env bash
# Builds the libFuzzer targets with clang (build-fuzz/) and runs each for a
# while from its seed corpus in fuzz/corpus/; fails on the first crash, whose
# input is left in build-fuzz/artifacts/.
# Usage: scripts/fuzz.sh [seconds per target, default 30] [target...]
set -euo pipefail
cd "$(dirname "$0")/.."
seconds="${1:-30}"
shift || true
targets=("$@")
if [ "${#targets[@]}" -eq 0 ]; then targets=(reply camera_frames ini gbk led_voice plate_push); fi

bash scripts/setup-deps.sh --fuzz
dir=build-fuzz
BUILD_TYPE=RelWithDebInfo bash scripts/build.sh "$dir" -DCMAKE_CXX_COMPILER=clang++ -DGS_FUZZ=ON -DGS_WERROR=ON
mkdir -p "$dir/artifacts"

passed=0
for target in "${targets[@]}"; do
  # New inputs go to the build folder; the committed seeds are only read.
  work="$dir/corpus/$target"
  mkdir -p "$work"
  echo "fuzz_$target: ${seconds}s"
  if ASAN_OPTIONS="detect_leaks=1" UBSAN_OPTIONS="print_stacktrace=1" \
    "$dir/fuzz/fuzz_$target" -max_total_time="$seconds" -timeout=10 -rss_limit_mb=2048 -print_final_stats=1 \
    -artifact_prefix="$dir/artifacts/$target-" "$work" "fuzz/corpus/$target" >"$dir/fuzz_$target.log" 2>&1; then
    tail -n 12 "$dir/fuzz_$target.log" | grep -E "^stat::(number_of_executed_units|new_units_added)" || true
    passed=$((passed + 1))
  else
    tail -n 60 "$dir/fuzz_$target.log"
    echo "fuzz: $passed passed, 1 failed"
    exit 1
  fi
done
echo "fuzz: $passed passed, 0 failed"
