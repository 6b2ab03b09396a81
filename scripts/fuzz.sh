#!/usr/bin/env bash
# Builds the libFuzzer targets with clang++ into build-fuzz/ (or
# $ORBICON_FUZZ_BUILD_DIR) and runs the ones named (by default every
# fuzz_* target) for $ORBICON_FUZZ_SECONDS seconds each (default 60), or
# until $ORBICON_FUZZ_RUNS executions when that comes first, on a corpus in the
# build folder started from the target's seeds; $ORBICON_FUZZ_PARALLEL targets
# at a time (default 1), each one's output then in $build/logs/<target>.log. A
# finding ends the run with a failure; its input is left beside the corpus.
# Each target's statistics at its end tell its executions.
set -euo pipefail
here="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"
top="$(dirname "$here")"
build="${ORBICON_FUZZ_BUILD_DIR:-$top/build-fuzz}"
seconds="${ORBICON_FUZZ_SECONDS:-60}"
runs="${ORBICON_FUZZ_RUNS:--1}"
jobs="${ORBICON_JOBS:-4}"
parallel="${ORBICON_FUZZ_PARALLEL:-1}"
targets=("$@")
# A last argument of digits only is the time per target: fuzz.sh [target...] [seconds]
if ((${#targets[@]} > 0)) && [[ "${targets[-1]}" =~ ^[0-9]+$ ]]; then
  seconds="${targets[-1]}"
  unset 'targets[-1]'
fi
if ((${#targets[@]} == 0)); then
  for dir in "$top"/tests/fuzz/seeds/fuzz_*; do
    targets+=("$(basename "$dir")")
  done
fi

cmake -S "$top" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DORBICON_FUZZ=ON \
  -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++
cmake --build "$build" -j "$jobs" --target "${targets[@]}"

run_one() {
  local target="$1"
  local corpus="$build/corpus/$target"
  mkdir -p "$corpus"
  local options="${ASAN_OPTIONS:-}"
  local leaks="${LSAN_OPTIONS:-}"
  case "$target" in
    # Qt 5.15's JSON parser leaks an object value replaced by a duplicate key:
    # that leak is suppressed by its entry point, which only the slow
    # unwinder finds through Qt's frames.
    fuzz_nureva|fuzz_halo80|fuzz_cameraclient|fuzz_serverlink)
      options="fast_unwind_on_malloc=0${options:+:$options}"
      leaks="suppressions=$top/tests/fuzz/lsan.supp${leaks:+:$leaks}" ;;
  esac
  echo "fuzz: $target for ${seconds}s"
  ASAN_OPTIONS="$options" LSAN_OPTIONS="$leaks" "$build/fuzz/$target" "$corpus" "$top/tests/fuzz/seeds/$target" \
    -max_total_time="$seconds" -runs="$runs" -rss_limit_mb=2048 -print_final_stats=1 \
    -artifact_prefix="$build/corpus/$target-"
}

status=0
if ((parallel <= 1)); then
  for target in "${targets[@]}"; do
    run_one "$target" || status=1
  done
  exit "$status"
fi
mkdir -p "$build/logs"
running=0
for target in "${targets[@]}"; do
  if ((running >= parallel)); then
    wait -n || status=1
    running=$((running - 1))
  fi
  run_one "$target" > "$build/logs/$target.log" 2>&1 &
  running=$((running + 1))
done
while ((running > 0)); do
  wait -n || status=1
  running=$((running - 1))
done
exit "$status"
