# Times the native script utilities against what a Tcl user would write
# without them: morvel::parseargs against tcllib's cmdline::getoptions on the
# same option set, and record-array queries on 10 000 rows against pure-Tcl
# loops. Prints one line per comparison with the ratio; never fails.
#
# MORVEL_BUILD names the build tree (morvel.dll is loaded from there);
# MORVEL_BENCH_PKGS, when set, is a directory holding tcllib's cmdline
# package (bench/util.sh puts a copy there).
load [file join $env(MORVEL_BUILD) morvel.dll] Morvel

# Microseconds per run of SCRIPT: the median of five rounds of COUNT runs
# each, after a warm-up (the machine's other work moves single rounds).
proc usec {script count} {
    uplevel 1 [list time $script [expr {max(1, $count / 10)}]]
    set rounds {}
    for {set r 0} {$r < 5} {incr r} {
        lappend rounds [lindex [uplevel 1 [list time $script [expr {max(1, $count / 5)}]]] 0]
    }
    lindex [lsort -real $rounds] 2
}

proc report {what native tcl {agrees 1}} {
    set note [expr {$agrees ? "" : "  (results differ!)"}]
    puts [format "%-52s %10.2f us  %10.2f us  %7.1fx%s" $what $native $tcl \
              [expr {$native > 0 ? double($tcl) / $native : 0}] $note]
}

puts [format "%-52s %13s  %13s  %8s" comparison morvel "pure Tcl" ratio]

# ---- option parsing ----------------------------------------------------
if {[info exists env(MORVEL_BENCH_PKGS)]} {
    lappend auto_path $env(MORVEL_BENCH_PKGS)
}
if {[catch {package require cmdline} err]} {
    puts "parseargs: tcllib's cmdline not found ($err); run bench/util.sh"
} else {
    set pa_opts {force {count.arg 1} {mode.arg fast} {verbose.arg 0} {level.arg 3} quiet}
    set cl_opts {
        {force "force it"} {count.arg 1 "count"} {mode.arg fast "mode"}
        {verbose.arg 0 "verbosity"} {level.arg 3 "level"} {quiet "be quiet"}
    }
    proc with_parseargs {args} {
        set opts [morvel::parseargs args $::pa_opts]
        list [dict get $opts count] [dict get $opts mode] $args
    }
    proc with_cmdline {args} {
        set opts [cmdline::getoptions args $::cl_opts]
        list [dict get $opts count] [dict get $opts mode] $args
    }
    # The same procedure without the parse: its cost (the call, the dict
    # lookups on a fresh list, the result) is taken off both sides, so the
    # ratio compares the parsers alone.
    proc with_nothing {args} {
        set opts [lrange $::parsed 0 end]
        list [dict get $opts count] [dict get $opts mode] $args
    }
    foreach {label words} {
        "4 options given" {-force -count 5 -mode slow -level 2 a.txt b.txt}
        "no options" {a.txt}
    } {
        set agrees [expr {[with_parseargs {*}$words] eq [with_cmdline {*}$words]}]
        set copy $words
        set ::parsed [morvel::parseargs copy $pa_opts]
        set base [usec {with_nothing {*}$words} 200000]
        report "parseargs vs cmdline::getoptions ($label, net)" \
            [expr {[usec {with_parseargs {*}$words} 200000] - $base}] \
            [expr {[usec {with_cmdline {*}$words} 40000] - $base}] $agrees
    }
}

# ---- record arrays -----------------------------------------------------
set rows {}
for {set i 0} {$i < 10000} {incr i} {
    lappend rows $i [list $i name$i [expr {$i % 7}] user[expr {$i % 13}] [expr {$i * 3}]]
}
set ra [list {pid name bucket user size} $rows]

proc tcl_filter {ra field value} {
    lassign $ra fields records
    set pos [lsearch -exact $fields $field]
    set out {}
    foreach {key values} $records {
        if {[llength $values] > $pos && [lindex $values $pos] eq $value} {
            lappend out $key $values
        }
    }
    list $fields $out
}

proc tcl_get_all {ra} {
    lassign $ra fields records
    set out {}
    foreach {key values} $records {
        set row {}
        foreach f $fields v $values { lappend row $f $v }
        lappend out $key $row
    }
    set out
}

proc tcl_get {ra key} {
    lassign $ra fields records
    foreach {k values} $records {
        if {$k eq $key} {
            set row {}
            foreach f $fields v $values { lappend row $f $v }
            return $row
        }
    }
    return {}
}

# Microseconds per run of NATIVE and of TCL: rounds of the two alternate,
# so that whatever else the machine is doing weighs on both alike, and the
# median of eleven rounds of each is taken after a warm-up of both.
proc usec_pair {native ncount tcl tcount} {
    uplevel 1 [list time $native [expr {max(1, $ncount / 10)}]]
    uplevel 1 [list time $tcl [expr {max(1, $tcount / 10)}]]
    set a {}
    set b {}
    for {set r 0} {$r < 11} {incr r} {
        lappend a [lindex [uplevel 1 [list time $native [expr {max(1, $ncount / 11)}]]] 0]
        lappend b [lindex [uplevel 1 [list time $tcl [expr {max(1, $tcount / 11)}]]] 0]
    }
    list [lindex [lsort -real $a] 5] [lindex [lsort -real $b] 5]
}

# Each comparison: label, native script, its run count, pure-Tcl script, its
# run count. The results are compared once before timing.
foreach {label native ncount tcl tcount} {
    "recordarray filter (10000 rows, 770 kept)"
        {morvel::recordarray filter $ra user user5} 550 {tcl_filter $ra user user5} 44
    "recordarray get (all 10000 rows)"
        {morvel::recordarray get $ra} 66 {tcl_get_all $ra} 22
    "recordarray get KEY (last of 10000 rows)"
        {morvel::recordarray get $ra 9999} 1100 {tcl_get $ra 9999} 110
} {
    set agrees [expr {[eval $native] eq [eval $tcl]}]
    report $label {*}[usec_pair $native $ncount $tcl $tcount] $agrees
}
