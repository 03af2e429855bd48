#!/usr/bin/env bash
# Builds everything and runs the example scripts under Wine.
#   tools/demo.sh [BUILD_DIR]
set -euo pipefail
src=$(cd "$(dirname "$0")/.." && pwd)
build=${1:-$src/build}
bash "$src/tools/build.sh" "$build" >/dev/null
source "${MORVEL_CACHE:-$HOME/.cache/morvel}/env.sh"
for script in "$src"/examples/*.tcl; do
    echo "=== $(basename "$script")"
    MORVEL_DLL="Z:$build/morvel.dll" MORVEL_TCL="$MORVEL_TCL" \
        "$src/tools/wine-run.sh" "$build" "$MORVEL_TCL/bin/tclsh86.exe" "Z:$script"
done
