#!/usr/bin/env bash
# Runs a Windows program under the build tree's private Wine prefix, headless.
#   tools/wine-run.sh BUILD_DIR PROGRAM [ARGS...]
# MORVEL_TCL names the Tcl installation whose DLLs the program may need.
# MORVEL_WINEDEBUG overrides WINEDEBUG (default -all); MORVEL_WINEPREFIX_NAME
# names another prefix of the build tree (see tools/wineprefix.sh). The program's output
# and error reach ours through a file when ours are pipes (see below).
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
BUILD=$(cd "$1" && pwd); shift
"$here/wineprefix.sh" "$BUILD" || { echo "wine-run: preparing the Wine prefix of $BUILD failed" >&2; exit 1; }
export PATH="/usr/lib/wine:$PATH" WINEPREFIX="$BUILD/${MORVEL_WINEPREFIX_NAME:-wineprefix}"
export WINEDEBUG=${MORVEL_WINEDEBUG:--all} WINEDLLOVERRIDES="mscoree,mshtml="
unset DISPLAY WAYLAND_DISPLAY
if [ -n "${MORVEL_TCL:-}" ]; then export WINEPATH="Z:${MORVEL_TCL}/bin"; fi
# Tcl hands a piped standard output or error to a writer thread that its
# exit does not wait for, and Wine can fault tearing that thread down after
# everything passed. A plain file needs no such thread: when our output or
# error is a pipe (CTest's capture), the program writes to a file that is
# printed once it has ended, and a piped input is replaced by nothing.
set +e
started=$(date +%s%N)
if [ -p /dev/stdout ] || [ -p /dev/stderr ]; then
    mkdir -p "$BUILD/tmp"
    out=$(mktemp "$BUILD/tmp/wine-run.XXXXXX")
    if [ -p /dev/stdin ]; then
        wine64 "$@" </dev/null >"$out" 2>&1
    else
        wine64 "$@" >"$out" 2>&1
    fi
    status=$?
    cat "$out"
    [ -s "$out" ] || quiet=1
    rm -f "$out"
else
    wine64 "$@"
    status=$?
fi
if [ $status -gt 128 ]; then
    echo "wine-run: $1 ended by signal $((status - 128))" >&2
elif [ $status -ne 0 ] && [ -n "${quiet:-}" ]; then
    # A program that fails without a word within a moment most likely never
    # started: say so, with Wine's status, rather than leave an empty log.
    echo "wine-run: $1 exited with status $status after $((($(date +%s%N) - started) / 1000000)) ms without output" >&2
fi
exit $status
