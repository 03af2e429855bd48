#!/usr/bin/env bash
# Builds everything from nothing and runs every test through CTest.
#   tools/test.sh [BUILD_DIR] [extra ctest arguments...]
set -euo pipefail
src=$(cd "$(dirname "$0")/.." && pwd)
build=${1:-$src/build}
shift || true
bash "$src/tools/build.sh" "$build"
cd "$build"
# Every test runs once: a test that fails fails the run. Once the last
# thread of a Windows process has ended, Wine's server gives the Unix process
# about half a second to be gone and then kills it: on a machine with every
# core busy, a test file whose tests all passed could end by signal 9 while
# its process was being torn down. At most eight files run at once; the
# longest file sets the run's length anyway.
jobs=$(nproc)
[ "$jobs" -gt 8 ] && jobs=8
ctest --output-on-failure -j"$jobs" "$@"
