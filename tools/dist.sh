#!/usr/bin/env bash
# Builds the extension and packs the installed package directory into
# morvel-VERSION-win64.zip, ready to unpack into a Tcl installation's lib/.
#   tools/dist.sh [BUILD_DIR]     (the archive is written into BUILD_DIR)
set -euo pipefail
src=$(cd "$(dirname "$0")/.." && pwd)
build=${1:-$src/build}
bash "$src/tools/build.sh" "$build" >/dev/null
bash "$src/tools/pack.sh" "$build"
