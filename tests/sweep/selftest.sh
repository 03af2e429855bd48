#!/usr/bin/env bash
# Checks that the sweep reports what it exists to catch: a call that ends
# the worker (morvel::DebugBreak) and a call that never returns
# (morvel::Sleep -1, with no documented blocking calls), each named with
# its input, and that the run then fails.
#   tests/sweep/selftest.sh BUILD_DIR TCLSH
set -uo pipefail
here=$(cd "$(dirname "$0")" && pwd)
build=$(cd "$1" && pwd)
work=$build/tmp/sweep_selftest_input
rm -rf "$work"
mkdir -p "$work"
printf 'morvel::DebugBreak\nmorvel::Sleep\n' >"$work/commands.txt"
printf '# none\n' >"$work/blocking.txt"
out=$(MORVEL_SWEEP_SCRATCH=sweep_selftest MORVEL_SWEEP_COMMANDS="$work/commands.txt" \
      MORVEL_SWEEP_BLOCKING="Z:$work/blocking.txt" MORVEL_SWEEP_CALL_LIMIT=3 \
      "$here/sweep.sh" "$build" "$2")
status=$?
echo "$out"
fail=0
[ $status -eq 1 ] || { echo "selftest: the sweep exited with $status, not 1"; fail=1; }
grep -q '^  CRASH: morvel::DebugBreak (' <<<"$out" || { echo "selftest: the crash was not reported"; fail=1; }
grep -q '^  HANG: morvel::Sleep <minus_one> (' <<<"$out" || { echo "selftest: the hang was not reported"; fail=1; }
grep -q 'sweep: 2 failures' <<<"$out" || { echo "selftest: not exactly two failures"; fail=1; }
rm -rf "$work"
exit $fail
