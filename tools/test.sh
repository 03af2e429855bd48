#!/usr/bin/env bash
# Builds everything from nothing and runs every test through CTest.
#   tools/test.sh [BUILD_DIR] [extra ctest arguments...]
set -euo pipefail
src=$(cd "$(dirname "$0")/.." && pwd)
build=${1:-$src/build}
shift || true
bash "$src/tools/build.sh" "$build"
cd "$build"
# A test whose process fails is run once more: a failure that repeats fails
# the run, a single one shows in the log (see the notes on rare exit-time
# kills of Wine processes under heavy parallel load).
ctest --output-on-failure -j"$(nproc)" --repeat until-pass:2 "$@"
