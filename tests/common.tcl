# Shared set-up of the test files: loads the extension (the test module,
# which adds morvel_test:: commands) and defines the common constraints.
package require tcltest 2
namespace import -force tcltest::*

set ::morvel_build $::env(MORVEL_BUILD)
set ::morvel_dll [file join $::morvel_build morvel_test.dll]
if {![llength [info commands morvel::GetMorvelBuildInfo]]} {
    load $::morvel_dll Morveltest
}

# Module path of a test build.
proc morvel_module {name} {
    file join $::morvel_build $name.dll
}

# Wine reports itself in the registry; tests of what Wine lacks are
# constrained off there.
package require registry
testConstraint wine [expr {![catch {registry keys {HKEY_LOCAL_MACHINE\Software\Wine}}]}]
testConstraint threaded [info exists ::tcl_platform(threaded)]

# Runs SCRIPT in a fresh child tclsh (the threaded one unless TCLSH is given)
# and returns {exitcode output}. The child writes its output and error into
# a file, never a pipe: Tcl's writer thread for a piped channel is not
# waited for at exit, and its teardown can crash the child under Wine.
proc run_child {script {tclsh {}}} {
    if {$tclsh eq {}} {set tclsh [info nameofexecutable]}
    set n [incr ::morvel_child_seq]
    set f [makeFile $script child$n.tcl]
    set outfile [file join [temporaryDirectory] child$n.out]
    set code [catch {exec $tclsh $f >& $outfile} out opts]
    set fd [open $outfile r]
    set out [read $fd]
    close $fd
    # A process the child started (a console host) may hold the file a
    # little longer than the child.
    for {set i 0} {[catch {file delete $outfile}] && $i < 50} {incr i} {after 100}
    # As exec would return it: without the final newline.
    regsub {\n$} $out {} out
    set status 0
    if {$code} {
        set ec [dict get $opts -errorcode]
        if {[lindex $ec 0] eq "CHILDSTATUS"} {
            set status [lindex $ec 2]
        } else {
            set status $ec
        }
    }
    removeFile $f
    list $status $out
}
