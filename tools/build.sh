#!/usr/bin/env bash
# Sets the machine up (tools/setup.sh) and builds the extension, its test
# modules and the Wine prefix into BUILD_DIR (default: build/).
#   tools/build.sh [BUILD_DIR]
set -euo pipefail
src=$(cd "$(dirname "$0")/.." && pwd)
build=${1:-$src/build}
bash "$src/tools/setup.sh"
source "${MORVEL_CACHE:-$HOME/.cache/morvel}/env.sh"
cmake -S "$src" -B "$build" -DCMAKE_TOOLCHAIN_FILE="$src/cmake/mingw-w64-x86_64.cmake" \
      -DMORVEL_TCL="$MORVEL_TCL" -DMORVEL_TCL_NOTHREADS="$MORVEL_TCL_NOTHREADS" \
      -DMORVEL_LZMA="$MORVEL_LZMA" >/dev/null
cmake --build "$build" -j"$(nproc)"
