#!/usr/bin/env bash
# Builds everything and runs the system inventory (examples/inventory.tcl)
# and the extension tour (examples/sysinfo.tcl) under Wine. The inventory's
# HTML page goes to BUILD_DIR/inventory.html.
#   tools/demo.sh [BUILD_DIR]
set -euo pipefail
src=$(cd "$(dirname "$0")/.." && pwd)
build=${1:-$src/build}
bash "$src/tools/build.sh" "$build" >/dev/null
build=$(cd "$build" && pwd)
source "${MORVEL_CACHE:-$HOME/.cache/morvel}/env.sh"
run() {
    MORVEL_DLL="Z:$build/morvel.dll" MORVEL_TCL="$MORVEL_TCL" \
        "$src/tools/wine-run.sh" "$build" "$MORVEL_TCL/bin/tclsh86.exe" "$@"
}
echo "=== inventory.tcl"
# The test automation server, where the build has it, is registered for
# the inventory's run only.
run "Z:$src/examples/inventory.tcl" -html "Z:$build/inventory.html" -register 1
echo "(the HTML report is $build/inventory.html)"
for script in "$src"/examples/*.tcl; do
    [ "$(basename "$script")" = inventory.tcl ] && continue
    echo "=== $(basename "$script")"
    run "Z:$script"
done
