#!/usr/bin/env bash
# The bad-input sweep: every command with a case, called with bad words in
# long-lived worker processes (tests/sweep/worker.tcl), several at a time.
#   tests/sweep/sweep.sh BUILD_DIR TCLSH
# MORVEL_TCL names the Windows Tcl installation, as for tools/wine-run.sh.
#
# A worker records each call before making it, so when a worker dies the
# call that killed it is known; when a worker makes no progress for the
# call time limit it is killed and the call reported as a hang. Either
# way the worker is started again after that call, so one run reports
# every crash and hang. The run fails if there is any.
#
# The workers run with no network reachable where the machine allows a
# network namespace (unshare -n), each in a scratch folder of its own
# (their current directory), with standard input, output and error on
# files.
#
# Tunables (environment): MORVEL_SWEEP_SCRATCH (the scratch folder's name
# under BUILD_DIR/tmp, default sweep), MORVEL_SWEEP_COMMANDS (a file of the commands
# to sweep instead of all, one per line), MORVEL_SWEEP_WORKERS (default: up to 4, no more
# than the processors), MORVEL_SWEEP_CALL_LIMIT (seconds a call may take,
# default 30), MORVEL_SWEEP_START_LIMIT (seconds a worker may take to
# load, default 120).
set -uo pipefail
here=$(cd "$(dirname "$0")" && pwd)
src=$(cd "$here/../.." && pwd)
build=$(cd "$1" && pwd)
tclsh=$2
ncpu=$(nproc 2>/dev/null || echo 2)
workers=${MORVEL_SWEEP_WORKERS:-$(( ncpu < 4 ? ncpu : 4 ))}
limit=${MORVEL_SWEEP_CALL_LIMIT:-30}
start_limit=${MORVEL_SWEEP_START_LIMIT:-120}
wine_run=$src/tools/wine-run.sh
scratch=$build/tmp/${MORVEL_SWEEP_SCRATCH:-sweep}
export MORVEL_BUILD="Z:$build"
# The calls run in a Wine session of their own: what a bad call does to the
# session (its clipboard, windows, devices, desktops) must not reach the
# other tests of the run.
export MORVEL_WINEPREFIX_NAME=wineprefix-sweep
# Made once here: workers starting together must not each make it.
"$src/tools/wineprefix.sh" "$build"

rm -rf "$scratch"
mkdir -p "$scratch"

isolate=()
if unshare -n true 2>/dev/null; then
    isolate=(unshare -n)
    network="none reachable (unshare -n)"
elif unshare -n -c true 2>/dev/null; then
    isolate=(unshare -n -c)
    network="none reachable (unshare -n -c)"
else
    network="NOT isolated: this machine allows no network namespace"
fi

# The commands to sweep.
if [ -n "${MORVEL_SWEEP_COMMANDS:-}" ]; then
    cp "$MORVEL_SWEEP_COMMANDS" "$scratch/commands.txt"
elif ! ( cd "$scratch" && "$wine_run" "$build" "$tclsh" "Z:$here/worker.tcl" list "Z:$scratch/commands.txt" \
         </dev/null >"$scratch/list.txt" 2>&1 ); then
    echo "sweep: listing the commands failed:"
    cat "$scratch/list.txt"
    exit 1
fi
ncommands=$(grep -c . "$scratch/commands.txt")
[ "$workers" -gt "$ncommands" ] && workers=$ncommands
[ "$workers" -lt 1 ] && workers=1

# Commands dealt out in turn, so the costly ones spread over the workers.
for ((w = 0; w < workers; w++)); do
    mkdir -p "$scratch/w$w"
    awk -v n="$workers" -v w="$w" '(NR - 1) % n == w' "$scratch/commands.txt" >"$scratch/w$w/commands.txt"
    : >"$scratch/w$w/progress.txt"
done

declare -a pid first skip started lines_at_start
failures=()
nfail=0

start_worker() {   # slot
    local w=$1 dir=$scratch/w$1
    lines_at_start[$w]=$(wc -l <"$dir/progress.txt")
    (
        cd "$dir" || exit 99
        exec setsid "${isolate[@]}" "$wine_run" "$build" "$tclsh" "Z:$here/worker.tcl" run \
            "Z:$dir/commands.txt" "Z:$dir/progress.txt" "${first[$w]}" "${skip[$w]}" \
            </dev/null >>"$dir/output.txt" 2>&1
    ) &
    pid[$w]=$!
    started[$w]=$(date +%s)
}

finished() {   # pid: whether the process has ended (a zombie counts)
    local state
    state=$(awk '{print $3}' "/proc/$1/stat" 2>/dev/null) || return 0
    [ -z "$state" ] || [ "$state" = Z ]
}

# After the call of slot W's last CALL line ended the worker: report it
# as KIND and start the worker again after that call. A worker that ended
# before making a call of this run (it did not load, say) is reported with
# its output and not started again.
restart_after() {   # slot kind detail
    local w=$1 kind=$2 detail=$3 dir=$scratch/w$1 last ci n desc
    nfail=$((nfail + 1))
    last=$(tail -n +"$(( ${lines_at_start[$w]} + 1 ))" "$dir/progress.txt" | grep -a '^CALL ' | tail -n 1)
    if [ -z "$last" ]; then
        failures+=("worker $w: $kind before its first call ($detail); the end of its output:")
        failures+=("$(tail -n 20 "$dir/output.txt")")
        pid[$w]=
        return
    fi
    read -r _ ci n desc <<<"$last"
    failures+=("$kind: $desc ($detail)")
    if [ "$ci" = "${first[$w]}" ]; then
        skip[$w]="${skip[$w]} $n"
    else
        skip[$w]="$n"
    fi
    first[$w]=$ci
    start_worker "$w"
}

for ((w = 0; w < workers; w++)); do
    first[$w]=0
    skip[$w]=""
    start_worker "$w"
done

t0=$(date +%s)
while :; do
    active=0
    for ((w = 0; w < workers; w++)); do
        [ -n "${pid[$w]}" ] || continue
        active=1
        dir=$scratch/w$w
        if finished "${pid[$w]}"; then
            wait "${pid[$w]}"
            status=$?
            if [ "$(tail -n 1 "$dir/progress.txt" | cut -d' ' -f1)" = DONE ] && [ $status -eq 0 ]; then
                pid[$w]=
                continue
            fi
            if [ $status -gt 128 ]; then detail="ended by signal $((status - 128))"
            else detail="exit status $status"; fi
            restart_after "$w" CRASH "$detail"
            continue
        fi
        now=$(date +%s)
        if grep -a -q '^CALL ' <(tail -n 1 "$dir/progress.txt"); then
            allowed=$limit
        else
            allowed=$start_limit
        fi
        mtime=$(stat -c %Y "$dir/progress.txt")
        [ "$mtime" -lt "${started[$w]}" ] && mtime=${started[$w]}
        if [ $((now - mtime)) -gt "$allowed" ]; then
            kill -KILL -- "-${pid[$w]}" 2>/dev/null || kill -KILL "${pid[$w]}" 2>/dev/null
            wait "${pid[$w]}" 2>/dev/null
            restart_after "$w" HANG "no answer in ${allowed} s"
        fi
    done
    [ $active -eq 1 ] || break
    sleep 0.2
done
t1=$(date +%s)

calls=$(cat "$scratch"/w*/progress.txt | grep -a -c '^CALL ')
blocking=$(cat "$scratch"/w*/progress.txt | grep -a -c '^BLOCKING ')
echo "sweep: $ncommands commands, $calls calls in $((t1 - t0)) s by $workers workers; network: $network"
echo "sweep: $blocking documented blocking calls not made (tests/fixtures/sweep_blocking.txt)"
if [ $nfail -gt 0 ]; then
    echo "sweep: $nfail failures:"
    printf '  %s\n' "${failures[@]}"
    exit 1
fi
echo "sweep: no crash, no hang"
