#!/usr/bin/env bash
# Sets up (packages, configure, build), then runs every test with ctest.
set -euo pipefail
here="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"
top="$(dirname "$here")"
build="${ORBICON_BUILD_DIR:-$top/build}"
"$here/setup.sh"
cd "$build"
ctest --output-on-failure -j "$(nproc)" "$@"
