# The process list with every field group (flags 255): the extension's
# command against (a) the floor, the same kernel-query walk in a native
# loop building the same Tcl values (bench_proclist.dll), and (b) what a
# Tcl script does without the extension: run tasklist, or wmic where
# tasklist prints nothing (Wine's), and parse its output into a dict per
# process. Reports the times of one run and their ratios; never fails.
set build $env(MORVEL_BUILD)
load [file join $build morvel.dll] Morvel
load [file join $build bench bench_proclist.dll] Benchproclist

# Microseconds per call of SCRIPT, the best of three rounds of N calls.
proc per_call {script n} {
    uplevel #0 $script
    set best Inf
    foreach round {1 2 3} {
        set t [lindex [time [list uplevel #0 $script] $n] 0]
        if {$t < $best} {set best $t}
    }
    return $best
}

# The shape of a process list result: field names, thread field names of
# the first record, and the process IDs.
proc shape {list} {
    lassign $list names records
    set tnames [lindex [lindex $records 1] end 0]
    list $names $tnames [dict keys $records]
}

proc exec_tasklist {} {
    set out [exec tasklist /v /fo csv /nh]
    set procs {}
    foreach line [split $out \n] {
        set line [string trim $line]
        if {$line eq ""} continue
        set fields [split [string map [list \",\" \x01] [string range $line 1 end-1]] \x01]
        dict set procs [lindex $fields 1] $fields
    }
    return $procs
}

# Every field wmic can give for the groups of flags 255, and the few that
# Wine's wmic knows; the short list makes the baseline cheaper, not dearer.
set wmic_full {Name ProcessId ParentProcessId SessionId Priority HandleCount ThreadCount
    VirtualSize WorkingSetSize PageFaults PeakVirtualSize PeakWorkingSetSize PageFileUsage
    PeakPageFileUsage ReadOperationCount WriteOperationCount OtherOperationCount
    ReadTransferCount WriteTransferCount OtherTransferCount CreationDate UserModeTime
    KernelModeTime}
set wmic_short {Name ProcessId ParentProcessId ThreadCount WorkingSetSize}
set wmic_fields $wmic_full

proc exec_wmic {} {
    set f [open "|wmic process get [join $::wmic_fields ,]" r]
    fconfigure $f -encoding unicode
    set out [read $f]
    close $f
    set lines [lmap l [split [string map {\r {}} $out] \n] {string trim $l}]
    # Header names as wmic spells them, which differs between systems.
    set names [string tolower [regexp -all -inline {\w+} [lindex $lines 0]]]
    set procs {}
    foreach line [lrange $lines 1 end] {
        if {$line eq ""} continue
        set rec {}
        foreach n $names v [regexp -all -inline {\S+} $line] {dict set rec $n $v}
        if {[dict exists $rec processid]} {dict set procs [dict get $rec processid] $rec}
    }
    return $procs
}

set nprocs [llength [morvel::Morvel_GetProcessList -1 0]]
set same [expr {[shape [morvel::Morvel_GetProcessList -1 255]] eq [shape [bench::ProcessList -1 255]]}]
set n 2000
set floor [per_call {bench::ProcessList -1 255} $n]
set ext [per_call {morvel::Morvel_GetProcessList -1 255} $n]

set tool tasklist
if {[catch {exec_tasklist} r] || [dict size $r] == 0} {
    set tool wmic
    if {[catch {exec_wmic} r] || [dict size $r] == 0} {
        set wmic_fields $wmic_short
        if {[catch {exec_wmic} r] || [dict size $r] == 0} {set tool {}}
    }
}
puts [format "process list, all fields (flags 255), %d processes, results of the same shape: %s" \
          $nprocs [expr {$same ? "yes" : "NO"}]]
puts [format "  native floor loop                    %10.1f us/call" $floor]
puts [format "  morvel::Morvel_GetProcessList -1 255 %10.1f us/call   ratio to floor %.2f (goal <= 1.5)" \
          $ext [expr {$ext / $floor}]]
if {$tool eq ""} {
    puts "  exec tasklist / wmic: neither produced output here; no ratio"
} else {
    set rounds 5
    set texec [per_call exec_$tool $rounds]
    set what [expr {$tool eq "wmic" ? "wmic ([llength $wmic_fields] fields)" : "tasklist /v"}]
    puts [format "  exec %-20s and parse %10.1f us/call   %.0fx slower than the extension (goal >= 20)" \
              $what $texec [expr {$texec / $ext}]]
}
