# COM benchmarks, run by bench/com.sh with the test server registered:
#  - morvel::IDispatch_Invoke of the server's echo of an integer, against
#    the same IDispatch::Invoke from a native loop with prepared arguments;
#  - a SAFEARRAY of 1 000 000 doubles to a Tcl list, and such a list to a
#    SAFEARRAY, against building the list in C with Tcl_NewListObj over
#    Tcl_NewDoubleObj.
# Prints the times of one run and their ratios; never fails.
set build $env(MORVEL_BUILD)
load [file join $build morvel_test.dll] Morveltest

set probe [morvel::Morvel_CoCreateInstance MorvelTest.Probe NULL 1 \
               {{00020400-0000-0000-C000-000000000046}} IDispatch]

proc loop_invoke {p n} {
    for {set i 0} {$i < $n} {incr i} {morvel::IDispatch_Invoke $p {1 0 1 12 {{{3}}}} 7}
}
proc loop_empty {p n} {
    for {set i 0} {$i < $n} {incr i} {}
}
proc best {script} {
    set best Inf
    foreach round {1 2 3} {
        set t [uplevel 1 $script]
        if {$t < $best} {set best $t}
    }
    set best
}

set n 200000
loop_invoke $probe 1000
set empty [best {lindex [time {loop_empty $probe $n}] 0}]
set script [expr {[best {lindex [time {loop_invoke $probe $n}] 0}] - $empty}]
set floor [best {morvel_test::bench_invoke $probe 1 $n}]
puts [format "IDispatch_Invoke echo of an integer, %d calls: %.3f us/call, native floor %.3f us/call, ratio %.2f (goal <= 3)" \
          $n [expr {double($script) / $n}] [expr {double($floor) / $n}] [expr {double($script) / $floor}]]

set m 1000000
lassign [morvel_test::bench_sa_to_list $m] to_list list_floor
foreach round {1 2} {
    lassign [morvel_test::bench_sa_to_list $m] a b
    if {$a < $to_list} {set to_list $a}
    if {$b < $list_floor} {set list_floor $b}
}
set list {}
for {set i 0} {$i < $m} {incr i} {lappend list [expr {$i * 0.5}]}
set to_sa [best {morvel_test::bench_list_to_sa $list}]
puts [format "SAFEARRAY of %d doubles -> list: %.1f ms, floor %.1f ms, ratio %.2f (goal <= 1.5)" \
          $m [expr {$to_list / 1000}] [expr {$list_floor / 1000}] [expr {$to_list / $list_floor}]]
puts [format "list of %d doubles -> SAFEARRAY: %.1f ms, floor %.1f ms, ratio %.2f (goal <= 1.5)" \
          $m [expr {$to_sa / 1000}] [expr {$list_floor / 1000}] [expr {$to_sa / $list_floor}]]
morvel::IUnknown_Release $probe
