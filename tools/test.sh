#!/usr/bin/env bash
# Builds everything from nothing and runs every test through CTest.
#   tools/test.sh [BUILD_DIR] [extra ctest arguments...]
set -euo pipefail
src=$(cd "$(dirname "$0")/.." && pwd)
build=${1:-$src/build}
shift || true
bash "$src/tools/build.sh" "$build"
cd "$build"
# Every test runs once: a test that fails fails the run.
ctest --output-on-failure -j"$(nproc)" "$@"
