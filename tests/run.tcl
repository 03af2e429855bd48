# Runs one tcltest file and exits with a status CTest can trust:
#   0  the file ran to its end (tcltest::cleanupTests) with no failure
#   1  some test failed
#   2  the file stopped early (error outside a test, or no cleanupTests)
# A crash of the process shows as Wine's non-zero exit status.
package require tcltest 2
set file [lindex $argv 0]
set ::morvel_test_failed -1
proc tcltest::cleanupTestsHook {} {
    set ::morvel_test_failed $::tcltest::numTests(Failed)
}
# Each file gets a temporary directory of its own: files run in parallel.
set tmpdir [file join $env(MORVEL_BUILD) tmp [file rootname [file tail $file]]]
file mkdir $tmpdir
tcltest::configure -verbose {error skip} -testdir [file dirname $file] -tmpdir $tmpdir
if {[catch {uplevel #0 [list source $file]} msg opts]} {
    puts stderr "error sourcing $file: $msg\n[dict get $opts -errorinfo]"
    exit 2
}
if {$::morvel_test_failed < 0} {
    puts stderr "$file did not reach tcltest::cleanupTests"
    exit 2
}
exit [expr {$::morvel_test_failed > 0}]
