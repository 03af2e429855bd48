#!/usr/bin/env bash
# Makes (once) and describes the private Wine prefix of a build tree.
#   tools/wineprefix.sh BUILD_DIR
# Prints nothing on success. The prefix lives in BUILD_DIR/wineprefix (or
# BUILD_DIR/$MORVEL_WINEPREFIX_NAME, for a run that needs a Wine session of
# its own, such as the bad-input sweep) and is
# made non-interactively with the crash debugger and crash dialog disabled and
# Wine's null graphics driver fixed before any test process starts, so every
# Wine process of a run sees the same headless display.
set -euo pipefail
BUILD=$(cd "$1" && pwd)
export PATH="/usr/lib/wine:$PATH"
export WINEPREFIX="$BUILD/${MORVEL_WINEPREFIX_NAME:-wineprefix}" WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml="
unset DISPLAY WAYLAND_DISPLAY
stamp="$WINEPREFIX/.morvel-ready"
[ -f "$stamp" ] && exit 0
rm -rf "$WINEPREFIX"
wine64 wineboot -i >/dev/null 2>&1
reg() { wine64 reg add "$@" /f >/dev/null 2>&1; }
reg 'HKLM\Software\Microsoft\Windows NT\CurrentVersion\AeDebug' /v Debugger /d 'no-debugger.exe %ld %ld'
reg 'HKLM\Software\Microsoft\Windows NT\CurrentVersion\AeDebug' /v Auto /d 1
reg 'HKCU\Software\Wine\WineDbg' /v ShowCrashDialog /t REG_DWORD /d 0
reg 'HKCU\Software\Wine\Drivers' /v Graphics /d null
wineserver -w
touch "$stamp"
