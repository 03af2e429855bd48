#!/usr/bin/env bash
# Makes a delay-load import library from a mingw-w64 import library: the
# module then loads that system DLL at the first call into it instead of
# when the module itself is loaded.
#   tools/delaylib.sh NM DLLTOOL IMPORT_LIB OUT_LIB
set -euo pipefail
nm=$1 dlltool=$2 import=$3 out=$4
dll=$("$dlltool" --identify "$import" | head -1)
[ -n "$dll" ] || { echo "delaylib: no DLL name in $import" >&2; exit 1; }
def=$out.def
{
    echo "LIBRARY $dll"
    echo "EXPORTS"
    "$nm" -g --defined-only "$import" 2>/dev/null | awk '$2 == "T" { print $3 }' | sort -u
} > "$def"
"$dlltool" --input-def "$def" --output-delaylib "$out" --dllname "$dll"
