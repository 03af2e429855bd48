#!/usr/bin/env bash
# COM benchmarks: registers the test automation server in the build's Wine
# prefix, runs bench/com.tcl, and unregisters the server again.
#   bench/com.sh BUILD_DIR
set -uo pipefail
src=$(cd "$(dirname "$0")/.." && pwd)
build=$(cd "${1:-$src/build}" && pwd)
source "${MORVEL_CACHE:-$HOME/.cache/morvel}/env.sh"
export MORVEL_TCL MORVEL_BUILD="Z:$build"
run() { "$src/tools/wine-run.sh" "$build" "$@"; }
run regsvr32 /s "Z:$build/probesrv.dll" || { echo "cannot register the test server"; exit 0; }
run "$MORVEL_TCL/bin/tclsh86.exe" "Z:$src/bench/com.tcl"
run regsvr32 /u /s "Z:$build/probesrv.dll"
exit 0
