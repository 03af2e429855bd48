#!/usr/bin/env bash
# Builds everything and runs every benchmark under Wine, printing ratios.
# Benchmarks report; they never fail.
#   bench/run.sh [BUILD_DIR]
set -uo pipefail
src=$(cd "$(dirname "$0")/.." && pwd)
build=${1:-$src/build}
bash "$src/tools/build.sh" "$build" >/dev/null || { echo "build failed"; exit 1; }
source "${MORVEL_CACHE:-$HOME/.cache/morvel}/env.sh"
export MORVEL_TCL MORVEL_BUILD="Z:$build"
echo "== memlifo"
"$src/tools/wine-run.sh" "$build" "$build/bench/bench_memlifo.exe"
# A benchmark with a wrapper script (set-up of its own) runs through it.
for script in "$src"/bench/*.sh; do
    [ "$(basename "$script")" = run.sh ] && continue
    echo "== $(basename "$script" .sh)"
    bash "$script" "$build"
done
for script in "$src"/bench/*.tcl; do
    [ -e "$script" ] || continue
    [ -e "${script%.tcl}.sh" ] && continue
    echo "== $(basename "$script" .tcl)"
    "$src/tools/wine-run.sh" "$build" "$MORVEL_TCL/bin/tclsh86.exe" "Z:$script"
done
