#!/usr/bin/env bash
# Runs a Windows program under the build tree's private Wine prefix, headless.
#   tools/wine-run.sh BUILD_DIR PROGRAM [ARGS...]
# MORVEL_TCL names the Tcl installation whose DLLs the program may need.
# MORVEL_WINEDEBUG overrides WINEDEBUG (default -all).
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
BUILD=$(cd "$1" && pwd); shift
"$here/wineprefix.sh" "$BUILD"
export PATH="/usr/lib/wine:$PATH" WINEPREFIX="$BUILD/wineprefix"
export WINEDEBUG=${MORVEL_WINEDEBUG:--all} WINEDLLOVERRIDES="mscoree,mshtml="
unset DISPLAY WAYLAND_DISPLAY
if [ -n "${MORVEL_TCL:-}" ]; then export WINEPATH="Z:${MORVEL_TCL}/bin"; fi
set +e
wine64 "$@"
status=$?
if [ $status -gt 128 ]; then
    echo "wine-run: $1 ended by signal $((status - 128))" >&2
fi
exit $status
