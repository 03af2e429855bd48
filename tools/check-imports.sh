#!/usr/bin/env bash
# Checks that a module imports Windows system DLLs only (the compiler's
# runtime libraries and Tcl itself must not be needed at load time).
#   tools/check-imports.sh MODULE.dll
set -euo pipefail
module=$1
allowed=" advapi32.dll kernel32.dll user32.dll gdi32.dll ole32.dll oleaut32.dll shell32.dll
 shlwapi.dll ws2_32.dll iphlpapi.dll netapi32.dll mpr.dll psapi.dll pdh.dll wtsapi32.dll
 version.dll userenv.dll setupapi.dll winspool.drv winmm.dll rpcrt4.dll powrprof.dll
 secur32.dll uxtheme.dll crypt32.dll comctl32.dll msvcrt.dll ntdll.dll "
# One line, so that the names at the line ends match as well.
allowed=" $(echo $allowed) "
bad=0
imports=$(x86_64-w64-mingw32-objdump -p "$module" | sed -n 's/^[[:space:]]*DLL Name: //p')
[ -n "$imports" ] || { echo "no imports read from $module"; exit 1; }
for dll in $imports; do
    lower=$(echo "$dll" | tr 'A-Z' 'a-z')
    case "$allowed" in
        *" $lower "*) echo "ok   $dll" ;;
        *) echo "BAD  $dll"; bad=1 ;;
    esac
done
exit $bad
