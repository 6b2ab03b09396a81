#!/usr/bin/env bash
# Sets up (packages, configure, build), then runs every test with ctest: the
# normal run here, then the kernel tests (label "kernel") inside the guest
# that kernel-test.sh boots. Arguments go to the normal run.
set -euo pipefail
here="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"
top="$(dirname "$here")"
build="${ORBICON_BUILD_DIR:-$top/build}"
"$here/setup.sh"
cd "$build"
rc=0
ctest --output-on-failure -j "$(nproc)" -LE kernel "$@" || rc=$?
ORBICON_BUILD_DIR="$build" bash "$here/kernel-test.sh" || rc=$?
exit "$rc"
