# Command-call overhead: morvel::GetTickCount through its alias and the
# dispatcher, against a bare native command making the same call; and the
# load of the extension (twelve dispatchers, the command table's aliases,
# the embedded script) into a fresh interpreter against creating one.
# Reports the times of one run and their ratios; never fails.
set build $env(MORVEL_BUILD)
set dll [file join $build morvel.dll]
load $dll Morvel
load [file join $build bench bench_bare.dll] Benchbare

proc loop_alias {n} {
    for {set i 0} {$i < $n} {incr i} {morvel::GetTickCount}
}
proc loop_dispatcher {n} {
    for {set i 0} {$i < $n} {incr i} {morvel::Call 39}
}
proc loop_bare {n} {
    for {set i 0} {$i < $n} {incr i} {bench::GetTickCount}
}
proc loop_empty {n} {
    for {set i 0} {$i < $n} {incr i} {}
}

# Microseconds per iteration of each loop: the best of 25 rounds, each round
# running every loop once in turn, so that a busy moment of the machine (or
# a slower core) costs every loop a round alike instead of one loop all of
# its rounds.
proc per_call {loops n} {
    foreach loop $loops {
        $loop 1000
        set best($loop) Inf
    }
    for {set round 0} {$round < 25} {incr round} {
        foreach loop $loops {
            set t [lindex [time [list $loop $n]] 0]
            if {$t < $best($loop)} {set best($loop) $t}
        }
    }
    set out {}
    foreach loop $loops {
        lappend out [expr {double($best($loop)) / $n}]
    }
    return $out
}

set n 200000
lassign [per_call {loop_empty loop_bare loop_dispatcher loop_alias} $n] empty bare disp alias
set bare [expr {$bare - $empty}]
set disp [expr {$disp - $empty}]
set alias [expr {$alias - $empty}]
puts [format "call overhead, %d calls, loop cost %.3f us removed:" $n $empty]
puts [format "  bare native command     %8.3f us/call" $bare]
puts [format "  morvel::Call 39         %8.3f us/call   ratio to bare %.2f" $disp [expr {$disp / $bare}]]
puts [format "  morvel::GetTickCount    %8.3f us/call   ratio to bare %.2f" $alias [expr {$alias / $bare}]]

proc load_once {dll} {
    set i [interp create]
    $i eval [list load $dll Morvel]
    interp delete $i
}
proc create_once {} {
    interp delete [interp create]
}
set rounds 20
load_once $dll
create_once
set tload [lindex [time {load_once $dll} $rounds] 0]
set tcreate [lindex [time {create_once} $rounds] 0]
set naliases [llength [lsearch -all -glob [interp aliases] *morvel::*]]
puts [format "load, %d rounds (%d aliases):" $rounds $naliases]
puts [format "  interp create + delete           %9.0f us" $tcreate]
puts [format "  interp create + load + delete    %9.0f us   ratio %.2f" $tload [expr {double($tload) / $tcreate}]]
puts [format "  the load alone                   %9.0f us" [expr {$tload - $tcreate}]]

# The first load in a fresh process: the loader maps the module and the
# system DLLs it imports. Each round is a new tclsh that times its own
# load; nine rounds, each loading every module once in turn (so a busy
# moment weighs on all alike), and the median of each against the bare
# module, which imports only kernel32 and the C runtime.
proc first_loads {modules} {
    set script [file join $::build first_load_child.tcl]
    set f [open $script w]
    puts $f {puts [lindex [time {load [lindex $argv 0] [lindex $argv 1]}] 0]}
    close $f
    foreach {dll init} $modules {set times($dll) {}}
    for {set r 0} {$r < 9} {incr r} {
        foreach {dll init} $modules {
            lappend times($dll) [string trim [exec [info nameofexecutable] $script $dll $init]]
        }
    }
    file delete $script
    set out {}
    foreach {dll init} $modules {
        lappend out [lindex [lsort -integer $times($dll)] 4]
    }
    return $out
}
lassign [first_loads [list \
    [file join $build bench bench_bare.dll] Benchbare \
    [file join $build bench bench_floor.dll] Benchfloor \
    [file join $build bench bench_floor_oleaut.dll] Benchfloor \
    $dll Morvel]] tbare tfloor tfloor2 tmorvel
puts "first load in a fresh process, median of 9:"
puts [format "  bare module (kernel32 only)      %9d us" $tbare]
puts [format "  floor: COM apartment + Winsock   %9d us   ratio %.2f" $tfloor [expr {double($tfloor) / $tbare}]]
puts [format "  floor + automation library       %9d us   ratio %.2f" $tfloor2 [expr {double($tfloor2) / $tbare}]]
puts [format "  morvel.dll                       %9d us   ratio %.2f" $tmorvel [expr {double($tmorvel) / $tbare}]]
