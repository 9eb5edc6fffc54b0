#!/usr/bin/env bash
# Builds the fuzz targets under fuzz/ with clang's libFuzzer, AddressSanitizer and
# UndefinedBehaviorSanitizer (their own configuration in build/fuzz), and runs each for
# FUZZ_SECONDS (20) from its seed corpus in fuzz/corpus/<target>/, FUZZ_JOBS (2) at a time.
# A crash, a sanitizer report, a broken property or an input that runs longer than
# FUZZ_TIMEOUT (10) seconds fails the run; the input that did it is left in build/fuzz/findings/
# and named. Usage: scripts/fuzz.sh [target...] (all targets when none is named).
set -euo pipefail
cd "$(dirname "$0")/.."

seconds=${FUZZ_SECONDS:-20}
jobs=${FUZZ_JOBS:-2}
timeout=${FUZZ_TIMEOUT:-10}
build=build/fuzz

launcher=()
if command -v ccache >/dev/null 2>&1; then
  launcher=(-DCMAKE_CXX_COMPILER_LAUNCHER=ccache -DCMAKE_C_COMPILER_LAUNCHER=ccache)
fi
CC=clang CXX=clang++ cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
    -DKORVANE_FUZZ=ON -DKORVANE_BUILD_TESTS=OFF -DKORVANE_BUILD_BENCH=OFF "${launcher[@]}" \
    >"$build.configure.log" 2>&1 || { cat "$build.configure.log"; exit 1; }

if [ "$#" -gt 0 ]; then
  targets=("$@")
else
  mapfile -t targets < <(sed -n 's/^korvane_fuzz(\(fuzz_[a-z_]*\).*/\1/p' fuzz/CMakeLists.txt)
fi
ninja -C "$build" -j "$(nproc)" "${targets[@]}"

findings="$build/findings"
rm -rf "$findings" "$build/work-corpus"
mkdir -p "$findings"

run_one() {
  local target=$1
  local work="$build/work-corpus/$target"
  mkdir -p "$work"
  # New inputs go to a corpus of the run's own; the committed seeds stay as they are.
  if "$build/fuzz/$target" -max_total_time="$seconds" -timeout="$timeout" -rss_limit_mb=2048 \
      -artifact_prefix="$findings/$target-" -print_final_stats=1 \
      "$work" "fuzz/corpus/$target" >"$build/$target.log" 2>&1; then
    echo "fuzz $target: $(grep -o 'stat::number_of_executed_units: *[0-9]*' "$build/$target.log" |
      grep -o '[0-9]*$') inputs, no finding"
  else
    echo "fuzz $target: FINDING (log: $build/$target.log)"
    tail -n 40 "$build/$target.log"
    ls "$findings/$target-"* 2>/dev/null || true
    return 1
  fi
}
export -f run_one
export build seconds timeout findings

if printf '%s\n' "${targets[@]}" | xargs -P "$jobs" -I{} bash -c 'run_one "$@"' _ {}; then
  echo "fuzz: ${#targets[@]} targets ran ${seconds} s each, no finding"
else
  echo "fuzz: a target found a fault (inputs in $findings)"
  exit 1
fi
