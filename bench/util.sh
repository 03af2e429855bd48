#!/usr/bin/env bash
# Benchmarks of the native script utilities under Wine, with the build's
# morvel.dll; prints ratios and never fails.
#   bench/util.sh [BUILD_DIR]
# tcllib's cmdline (pure Tcl in Debian's tcllib package, installed here if
# missing) is copied into the benchmark's own package path for the run.
set -uo pipefail
src=$(cd "$(dirname "$0")/.." && pwd)
build=${1:-$src/build}
if [ ! -e "$build/morvel.dll" ]; then
    bash "$src/tools/build.sh" "$build" >/dev/null || { echo "util benchmark: build failed"; exit 0; }
fi
source "${MORVEL_CACHE:-$HOME/.cache/morvel}/env.sh"

find_cmdline() { ls -d /usr/share/tcltk/tcllib*/cmdline 2>/dev/null | head -1; }
cmdline=$(find_cmdline)
if [ -z "$cmdline" ] && [ "$(id -u)" = 0 ]; then
    (apt-get install -y tcllib || { apt-get update && apt-get install -y tcllib; }) >/dev/null 2>&1
    cmdline=$(find_cmdline)
fi
pkgs="$build/bench/tcl-packages"
rm -rf "$pkgs"
mkdir -p "$pkgs"
if [ -n "$cmdline" ]; then
    cp -r "$cmdline" "$pkgs/"
    export MORVEL_BENCH_PKGS="Z:$pkgs"
fi
export MORVEL_TCL MORVEL_BUILD="Z:$build"
"$src/tools/wine-run.sh" "$build" "$MORVEL_TCL/bin/tclsh86.exe" "Z:$src/bench/util.tcl" ||
    echo "util benchmark: did not finish"
exit 0
