#!/usr/bin/env bash
# The install and archive check: `cmake --install` into a temporary prefix
# and the distribution archive unpacked into another; in each, a fresh
# Windows tclsh with only that lib/ directory on auto_path must find the
# package with `package require morvel` and run commands from it.
#   tools/install-test.sh BUILD_DIR
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
build=$(cd "$1" && pwd)
work=$build/tmp/install-test
rm -rf "$work"; mkdir -p "$work/unpacked/lib"
cmake --install "$build" --prefix "$work/installed" >/dev/null
archive=$(bash "$here/pack.sh" "$build")
(cd "$work/unpacked/lib" && cmake -E tar xf "$archive")
version=$(sed -n 's/^CMAKE_PROJECT_VERSION:STATIC=//p' "$build/CMakeCache.txt")
cat > "$work/check.tcl" <<TCL
set lib [lindex \$argv 0]
set auto_path [list \$lib [info library]]
set v [package require morvel]
set loaded [lindex [info loaded] [lsearch -index 1 [info loaded] Morvel] 0]
set expected [file join \$lib morvel$version morvel.dll]
set r [list version \$v \
    from [expr {[file normalize \$loaded] eq [file normalize \$expected]}] \
    build [dict get [morvel::GetMorvelBuildInfo] platform] \
    tick [expr {[morvel::GetTickCount] > 0}] \
    docs [file exists [file join \$lib morvel$version README.md]]]
set f [open [lindex \$argv 1] w]; puts \$f \$r; close \$f
TCL
status=0
for where in installed unpacked; do
    rm -f "$work/$where.out"
    MORVEL_TCL=$MORVEL_TCL "$here/wine-run.sh" "$build" "$MORVEL_TCL/bin/tclsh86.exe" \
        "Z:$work/check.tcl" "Z:$work/$where/lib" "Z:$work/$where.out" >"$work/$where.log" 2>&1 || true
    got=$(tr -d "\r" < "$work/$where.out" 2>/dev/null || echo "no result; log: $(cat "$work/$where.log")")
    want="version $version from 1 build x64 tick 1 docs 1"
    if [ "$got" = "$want" ]; then echo "ok   $where: $got"; else echo "FAIL $where: $got (want: $want)"; status=1; fi
done
exit $status
