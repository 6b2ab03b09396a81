#!/usr/bin/env bash
# Builds everything with ThreadSanitizer into build-tsan/ (or
# $ORBICON_TSAN_BUILD_DIR) and runs the tests of the folders given (by
# default camera, hub, devices, relay, xpc and webapi) under it. The first
# report ends its test with a failure.
set -euo pipefail
here="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"
top="$(dirname "$here")"
build="${ORBICON_TSAN_BUILD_DIR:-$top/build-tsan}"
jobs="${ORBICON_JOBS:-4}"
folders=("$@")
((${#folders[@]})) || folders=(camera hub devices relay xpc webapi)

cmake -S "$top" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DORBICON_TSAN=ON
# Only what the chosen tests need: each test is the target of its name, and
# the programs a test starts are its dependencies.
targets=()
for folder in "${folders[@]}"; do
  while read -r name; do
    targets+=("$name")
  done < <(ctest --test-dir "$build/tests/$folder" -N | sed -n 's/^ *Test *#[0-9]*: *//p')
done
cmake --build "$build" -j "$jobs" --target "${targets[@]}"

export TSAN_OPTIONS="suppressions=$top/tests/tsan.supp:halt_on_error=1:second_deadlock_stack=1${TSAN_OPTIONS:+:$TSAN_OPTIONS}"
status=0
for folder in "${folders[@]}"; do
  echo "tsan: tests/$folder"
  ctest --test-dir "$build/tests/$folder" -j "$jobs" --output-on-failure || status=1
done
exit "$status"
