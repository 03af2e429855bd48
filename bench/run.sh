#!/usr/bin/env bash
# Builds everything and runs every benchmark under Wine, printing ratios.
#   bench/run.sh [BUILD_DIR]
set -euo pipefail
src=$(cd "$(dirname "$0")/.." && pwd)
build=${1:-$src/build}
bash "$src/tools/build.sh" "$build" >/dev/null
source "${MORVEL_CACHE:-$HOME/.cache/morvel}/env.sh"
export MORVEL_TCL MORVEL_BUILD="Z:$build"
"$src/tools/wine-run.sh" "$build" "$build/bench/bench_memlifo.exe"
for script in "$src"/bench/*.tcl; do
    [ -e "$script" ] || continue
    echo "== $(basename "$script")"
    "$src/tools/wine-run.sh" "$build" "$MORVEL_TCL/bin/tclsh86.exe" "Z:$script"
done
