# Worker of the bad-input sweep (driven by tests/sweep/sweep.sh).
#
#   tclsh worker.tcl list OUT
#	Writes the commands to sweep, one per line: every alias whose
#	dispatcher has a case for its code, every procedure of the embedded
#	script that reaches a case, and every natively created command, less
#	the dangerous ones (tests/fixtures/sweep_dangerous.txt).
#
#   tclsh worker.tcl run COMMANDS PROGRESS FIRST SKIP
#	Calls the commands of the file COMMANDS (one per line) from line
#	FIRST (0-based) on, with the inputs of tests/fixtures/sweep_inputs.tcl.
#	SKIP lists calls of the first command (their sequence numbers) not to
#	make again: the driver restarts a worker after the call that ended it.
#	The first command's word-count calls are made again (the rest of its
#	plan depends on them), its other calls before the last skipped one
#	are not. Before each call the worker appends to PROGRESS
#	    CALL <command index> <call index> <description>
#	and flushes, so the driver can name the call in progress when the
#	process dies or stops answering; a documented blocking call it does
#	not make is a line BLOCKING <command index> <call index> <description>;
#	the last line is DONE <calls> <blocking calls> when the file is through.
#
# The calls of one command, in a fixed order:
#	1. 0 to 9 words, every word 0: which word counts the command accepts
#	   (those answered by anything but a word-count error);
#	2. for each accepted count N and each input X: N words all X, and for
#	   N > 1 each position with X and a filler at the others, once with
#	   0 and once with the empty string (which many words take as none:
#	   no security attributes, no name), so that a word parsed after one
#	   that refuses 0 is reached too;
#	3. one word more than the largest accepted count, all words X.
# A call listed in tests/fixtures/sweep_blocking.txt (or the file
# MORVEL_SWEEP_BLOCKING names) is not made: it is documented to block.

set here [file dirname [file normalize [info script]]]
set fixtures [file join [file dirname $here] fixtures]
load [file join $env(MORVEL_BUILD) morvel_test.dll] Morveltest

# ---- Fixture files ---------------------------------------------------------

# Lines of FILE without comments and blank lines.
proc fixture_lines {file} {
    set f [open $file r]
    fconfigure $f -encoding utf-8
    set lines {}
    foreach line [split [read $f] \n] {
        set line [string trim $line]
        if {$line eq "" || [string index $line 0] eq "#"} continue
        lappend lines $line
    }
    close $f
    return $lines
}

proc load_inputs {} {
    global inputs fixtures
    set inputs {}
    proc input {name value} {lappend ::inputs $name $value}
    source -encoding utf-8 [file join $fixtures sweep_inputs.tcl]
    rename input {}
}

# Dangerous commands: the first word of each line.
proc load_dangerous {} {
    global dangerous fixtures
    set dangerous [dict create]
    foreach line [fixture_lines [file join $fixtures sweep_dangerous.txt]] {
        dict set dangerous [lindex $line 0] 1
    }
}

# Blocking calls: command, list of word patterns (string match), reason.
proc load_blocking {} {
    global blocking fixtures
    set blocking {}
    set file [file join $fixtures sweep_blocking.txt]
    if {[info exists ::env(MORVEL_SWEEP_BLOCKING)]} {set file $::env(MORVEL_SWEEP_BLOCKING)}
    foreach line [fixture_lines $file] {
        lappend blocking [lindex $line 0] [lindex $line 1]
    }
}

proc is_blocking {cmd words} {
    foreach {c patterns} $::blocking {
        if {$c ne $cmd || [llength $patterns] != [llength $words]} continue
        set match 1
        foreach p $patterns w $words {
            if {![string match $p $w]} {set match 0; break}
        }
        if {$match} {return 1}
    }
    return 0
}

# ---- The commands --------------------------------------------------------

set fillers [list 0 {}]
set dispatchers {Call CallU CallS CallH CallHSU CallW CallWU CallSSSD CallPSID CallNetEnum CallPdh CallCOM}

proc has_case {dispatcher code} {
    global cases
    if {![info exists cases($dispatcher)]} {
        set cases($dispatcher) [morvel_test::dispatch_cases morvel::$dispatcher]
    }
    expr {[string is integer -strict $code] && $code in $cases($dispatcher)}
}

proc list_commands {out} {
    global dispatchers dangerous
    set chosen {}
    foreach full [lsort [info commands ::morvel::*]] {
        set name [string range $full 2 end]
        set tail [namespace tail $name]
        if {$tail in $dispatchers || [dict exists $dangerous $name]} continue
        if {[string match _* $tail]} continue
        if {![catch {interp alias {} $name} target] && $target ne ""} {
            set d [namespace tail [lindex $target 0]]
            if {$d in $dispatchers} {
                if {[has_case $d [lindex $target 1]]} {lappend chosen $name}
                continue
            }
            # An alias of a native command (try of trap).
            lappend chosen $name
            continue
        }
        if {[info procs $full] ne ""} {
            # Procedures of the embedded script are one dispatcher call.
            set body [string trim [info body $full]]
            set d [namespace tail [lindex $body 0]]
            if {$d in $dispatchers && [has_case $d [lindex $body 1]]} {lappend chosen $name}
            continue
        }
        lappend chosen $name
    }
    set f [open $out w]
    fconfigure $f -translation lf
    puts $f [join $chosen \n]
    close $f
}

# ---- Making the calls ------------------------------------------------------

proc word_count_error {msg code} {
    if {[lindex $code 0] eq "MORVEL" && [lindex $code 1] in {3 4}} {return 1}
    string match "wrong # args*" $msg
}

# A short form of WORDS: inputs by name, long words cut.
proc describe {cmd words} {
    set out {}
    foreach w $words {
        set named 0
        foreach {name value} $::inputs {
            if {$w eq $value} {lappend out <$name>; set named 1; break}
        }
        if {!$named} {
            if {[string length $w] > 40} {set w "[string range $w 0 39]..."}
            lappend out $w
        }
    }
    string trimright "$cmd $out"
}

# Each call runs in a procedure of its own, so commands that set variables
# in their caller (parseargs) touch only its locals.
proc invoke {cmd words} {
    set code [catch {$cmd {*}$words} msg opts]
    list $code $msg [expr {$code == 1 ? [dict get $opts -errorcode] : {}}]
}

proc sweep_call {cmd words} {
    global progress ci seq skip calls skipped first_cmd
    set n $seq
    incr seq
    if {$ci == $first_cmd && [llength $skip]} {
        if {$n in $skip} {return {2 skipped {}}}
        if {$n >= 10 && $n < [tcl::mathfunc::max {*}$skip]} {return {2 skipped {}}}
    }
    if {[is_blocking $cmd $words]} {
        incr skipped
        puts $progress "BLOCKING $ci $n [describe $cmd $words]"
        return {2 blocking {}}
    }
    puts $progress "CALL $ci $n [describe $cmd $words]"
    flush $progress
    incr calls
    set r [invoke $cmd $words]
    return $r
}

proc sweep_command {cmd} {
    global inputs seq
    set seq 0
    set accepted {}
    for {set n 0} {$n <= 9} {incr n} {
        lassign [sweep_call $cmd [lrepeat $n 0]] code msg ecode
        if {$code == 2 || !($code == 1 && [word_count_error $msg $ecode])} {lappend accepted $n}
    }
    if {![llength $accepted]} {set accepted {1 2 3}}
    foreach n $accepted {
        foreach {name x} $inputs {
            if {$n > 0} {sweep_call $cmd [lrepeat $n $x]}
            if {$n > 1} {
                foreach filler $::fillers {
                    if {$x eq $filler} continue
                    for {set i 0} {$i < $n} {incr i} {
                        sweep_call $cmd [lreplace [lrepeat $n $filler] $i $i $x]
                    }
                }
            }
        }
    }
    set more [expr {[lindex $accepted end] + 1}]
    foreach {name x} $inputs {
        sweep_call $cmd [lrepeat $more $x]
    }
}

proc run {listfile progressfile first skipcall} {
    global progress ci skip calls skipped first_cmd
    set f [open $listfile r]
    set commands [split [string trim [read $f]] \n]
    close $f
    set progress [open $progressfile a]
    fconfigure $progress -encoding utf-8 -translation lf
    set first_cmd $first
    set skip $skipcall
    set calls 0
    set skipped 0
    puts $progress "READY"
    flush $progress
    for {set ci $first} {$ci < [llength $commands]} {incr ci} {
        sweep_command [lindex $commands $ci]
    }
    puts $progress "DONE $calls $skipped"
    close $progress
}

load_inputs
load_dangerous
load_blocking
switch -- [lindex $argv 0] {
    list {list_commands [lindex $argv 1]}
    run {run {*}[lrange $argv 1 4]}
    default {puts stderr "usage: worker.tcl list OUT | run COMMANDS PROGRESS FIRST SKIP"; exit 2}
}
exit 0
