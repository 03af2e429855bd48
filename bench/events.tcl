# Times two event sources against what a Tcl user has without them:
#  - named pipe channel throughput, 64 MB in 64 KB writes from a child
#    process, read blocking and read nonblocking with fileevent, against a
#    Tcl loopback socket channel moving the same bytes the same way;
#  - the directory monitor: the delay from the last of 10 000 file
#    creations to the last change delivered, and how many were delivered.
# Prints one line per measurement; never fails.
#
# MORVEL_BUILD names the build tree (morvel.dll is loaded from there).
load [file join $env(MORVEL_BUILD) morvel.dll] Morvel

set MB 64
set BLOCK 65536
set TOTAL [expr {$MB * 1024 * 1024}]
set tmp [file join $env(MORVEL_BUILD) tmp bench]
file mkdir $tmp

# The writer: connects (pipe NAME or socket PORT), writes TOTAL bytes in
# BLOCK-byte writes, blocking or nonblocking with fileevent, and closes.
set writer [file join $tmp writer.tcl]
set f [open $writer w]
puts $f [string map [list @DLL@ [list [file join $env(MORVEL_BUILD) morvel.dll]]] {
    lassign $argv kind where mode total block
    if {$kind eq "pipe"} {
        load @DLL@ Morvel
        set c [morvel::Morvel_NPipeClient $where 0xC0000000 0 {} 3 0]
    } else {
        set c [socket 127.0.0.1 $where]
    }
    fconfigure $c -translation binary -buffersize $block
    set data [string repeat x $block]
    set n [expr {$total / $block}]
    if {$mode eq "blocking"} {
        for {set i 0} {$i < $n} {incr i} {puts -nonewline $c $data}
        close $c
    } else {
        fconfigure $c -blocking 0
        set ::i 0
        fileevent $c writable {
            if {$::i < $n} {
                puts -nonewline $c $data
                incr ::i
            } else {
                fileevent $c writable {}
                fconfigure $c -blocking 1
                close $c
                set ::done 1
            }
        }
        vwait ::done
    }
}]
close $f

# Reads channel C to its end in MODE; returns {bytes microseconds} from
# the first byte on.
proc drain {c mode} {
    fconfigure $c -translation binary -buffersize $::BLOCK
    set ::got 0
    set ::t0 0
    if {$mode eq "blocking"} {
        while {1} {
            set d [read $c $::BLOCK]
            if {$::t0 == 0} {set ::t0 [clock microseconds]}
            if {$d eq ""} break
            incr ::got [string length $d]
        }
    } else {
        fconfigure $c -blocking 0
        set ::drained 0
        fileevent $c readable [list apply {{c} {
            set d [read $c]
            if {$::t0 == 0 && $d ne ""} {set ::t0 [clock microseconds]}
            incr ::got [string length $d]
            if {[eof $c]} {
                fileevent $c readable {}
                set ::drained 1
            }
        }} $c]
        vwait ::drained
    }
    list $::got [expr {[clock microseconds] - $::t0}]
}

proc run_pipe {mode} {
    set name "\\\\.\\pipe\\morvel-bench-[pid]-$mode"
    set s [morvel::Morvel_NPipeServer $name 3 0 1 $::BLOCK $::BLOCK 0 {}]
    set child [open |[list [info nameofexecutable] $::writer pipe $name $mode $::TOTAL $::BLOCK] r]
    # Wait for the connect.
    fconfigure $s -blocking 0
    fileevent $s readable {set ::connected 1}
    vwait ::connected
    fileevent $s readable {}
    fconfigure $s -blocking 1
    set r [drain $s $mode]
    close $s
    close $child
    set r
}

proc run_socket {mode} {
    set ::sock {}
    set srv [socket -server {apply {{c addr port} {set ::sock $c}}} -myaddr 127.0.0.1 0]
    set port [lindex [fconfigure $srv -sockname] 2]
    set child [open |[list [info nameofexecutable] $::writer socket $port $mode $::TOTAL $::BLOCK] r]
    vwait ::sock
    close $srv
    set r [drain $::sock $mode]
    close $::sock
    close $child
    set r
}

puts [format "%-44s %12s %12s %8s" "named pipe vs loopback socket, $MB MB" "pipe MB/s" "socket MB/s" ratio]
foreach mode {blocking fileevent} {
    lassign [run_pipe $mode] pbytes pus
    lassign [run_socket $mode] sbytes sus
    set prate [expr {$pbytes / 1048576.0 / max($pus, 1) * 1e6}]
    set srate [expr {$sbytes / 1048576.0 / max($sus, 1) * 1e6}]
    set note [expr {$pbytes == $::TOTAL && $sbytes == $::TOTAL ? "" : "  (short: $pbytes / $sbytes bytes)"}]
    puts [format "%-44s %12.1f %12.1f %7.2fx%s" "  $mode, $BLOCK-byte writes" $prate $srate \
              [expr {$srate > 0 ? $prate / $srate : 0}] $note]
}

# ---- directory monitor ---------------------------------------------------
set dir [file join $tmp dirmon-[pid]]
file delete -force $dir
file mkdir $dir
set ::delivered 0
set ::last 0
set ::overflow 0
proc morvel::_filesystem_monitor_handler {handle events} {
    foreach {action name} $events {
        if {$action eq "added"} {incr ::delivered}
        if {$action eq "error"} {incr ::overflow}
    }
    set ::last [clock microseconds]
}
set h [morvel::Morvel_RegisterDirectoryMonitor [file nativename $dir] 0 1 {}]
set N 10000
for {set i 0} {$i < $N} {incr i} {
    close [open [file join $dir f$i] w]
    # Let deliveries in as a script would while it works.
    if {$i % 500 == 0} {update}
}
set created [clock microseconds]
# Wait until nothing has arrived for a second.
while {1} {
    set before $::delivered
    after 1000 {set ::tick 1}
    vwait ::tick
    if {$::delivered == $before} break
}
morvel::Morvel_UnregisterDirectoryMonitor $h
file delete -force $dir
set delay [expr {$::last > $created ? ($::last - $created) / 1000.0 : 0.0}]
puts [format "directory monitor: %d creations, %d delivered, %d overflow reports, last change %.1f ms after the last creation" \
          $N $::delivered $::overflow $delay]
