# A service host run by tclsh, for services.test. The service manager runs it as
#   tclsh86.exe service_host.tcl MODULE LOG NAMES ACCEPTED ?TYPE?
# MODULE: the extension to load; LOG: the file every step is appended to,
# one Tcl list per line (UTF-8); NAMES: the services the process hosts;
# ACCEPTED: the controls they accept; TYPE: the service type (default own
# process). A started service waits for a file LOG.go before it reports
# running, so the test can see the start-pending status the host itself
# reported. On "stop" a service reports stopped with exit code 1066 and
# service-specific code 42; when all have stopped the script exits. It
# also stops by itself after two minutes.
lassign $argv module log names accepted type
if {$type eq {}} {set type 0x10}

proc note {args} {
    set f [open $::log a]
    fconfigure $f -encoding utf-8
    puts $f $args
    close $f
}

# Reports STATE for service NAME, logging a failure instead of raising it.
proc report {name state {exitcode 0} {specific 0} {controls {}}} {
    if {$controls eq {}} {set controls $::accepted}
    if {[catch {morvel::Morvel_SetServiceStatus $name $state $exitcode $specific 0 0 $controls} msg]} {
        note status-error $name $state $msg $::errorCode
    }
}

set SERVICE_STOPPED 1
set SERVICE_STOP_PENDING 3
set SERVICE_RUNNING 4
set SERVICE_PAUSED 7

proc wait_for_go {name} {
    if {[file exists $::log.go]} {
        report $name $::SERVICE_RUNNING
        note running $name
    } else {
        after 50 [list wait_for_go $name]
    }
}

if {[catch {load $module Morveltest} msg]} {
    note load-error $msg
    exit 1
}

set running 0
proc morvel::_service_handler {name handle control code args} {
    ::note handler $name [lindex $handle 1] $control $code {*}$args
    switch -- $control {
        start {
            incr ::running
            ::wait_for_go $name
        }
        pause {
            ::report $name $::SERVICE_PAUSED
        }
        continue {
            ::report $name $::SERVICE_RUNNING
        }
        stop {
            ::report $name $::SERVICE_STOP_PENDING
            ::report $name $::SERVICE_STOPPED 1066 42 0
            if {[incr ::running -1] <= 0} {
                after 100 {set ::done 1}
            }
        }
    }
    return 0
}

set specs {}
foreach name $names {lappend specs [list $name $accepted]}
if {[catch {morvel::Morvel_BecomeAService $type {*}$specs} msg]} {
    note become-error $msg
    exit 1
}
note hosting [pid]
# One host per process, and no status for a service it does not run.
note again [catch {morvel::Morvel_BecomeAService $type [lindex $specs 0]} msg] $msg
note unknown [catch {morvel::Morvel_SetServiceStatus NoSuchService 4 0 0 0 0 0}] \
    [lrange $::errorCode 0 1]
after 120000 {
    note timeout
    foreach name $names {report $name $::SERVICE_STOPPED 1460 0 0}
    after 100 {set ::done 1}
}
vwait ::done
note exiting
exit 0
