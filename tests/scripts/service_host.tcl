# A service hosted by tclsh, for services.test. The service manager runs it as
#   tclsh86.exe service_host.tcl MODULE LOG NAME ACCEPTED
# MODULE: the extension to load; LOG: the file every step is appended to,
# one Tcl list per line (UTF-8); NAME: the service name; ACCEPTED: the
# controls accepted once running. The script waits for a file LOG.go
# before it reports running, so the test can see the start-pending status
# the host itself reported. On "stop" it reports stopped with exit code
# 1066 and service-specific code 42, then exits.
lassign $argv module log name accepted

proc note {args} {
    set f [open $::log a]
    fconfigure $f -encoding utf-8
    puts $f $args
    close $f
}

# Reports STATE for the service, logging a failure instead of raising it.
proc report {state {exitcode 0} {specific 0} {controls {}}} {
    if {$controls eq {}} {set controls $::accepted}
    if {[catch {morvel::Morvel_SetServiceStatus $::name $state $exitcode $specific 0 0 $controls} msg]} {
        note status-error $state $msg $::errorCode
    }
}

set SERVICE_STOPPED 1
set SERVICE_STOP_PENDING 3
set SERVICE_RUNNING 4
set SERVICE_PAUSED 7

proc wait_for_go {} {
    if {[file exists $::log.go]} {
        report $::SERVICE_RUNNING
        note running
    } else {
        after 50 wait_for_go
    }
}

if {[catch {load $module Morveltest} msg]} {
    note load-error $msg
    exit 1
}

proc morvel::_service_handler {name handle control code args} {
    ::note handler $name [lindex $handle 1] $control $code {*}$args
    switch -- $control {
        start {
            ::wait_for_go
        }
        pause {
            ::report $::SERVICE_PAUSED
        }
        continue {
            ::report $::SERVICE_RUNNING
        }
        stop {
            ::report $::SERVICE_STOP_PENDING
            ::report $::SERVICE_STOPPED 1066 42 0
            after 100 {set ::done 1}
        }
    }
    return 0
}

if {[catch {morvel::Morvel_BecomeAService 0x10 [list $name $accepted]} msg]} {
    note become-error $msg
    exit 1
}
note hosting [pid]
# One host per process, and no status for a service it does not run.
note again [catch {morvel::Morvel_BecomeAService 0x10 [list $name 0]} msg] $msg
note unknown [catch {morvel::Morvel_SetServiceStatus NoSuchService 4 0 0 0 0 0}] \
    [lrange $::errorCode 0 1]
vwait ::done
note exiting
exit 0
