# Loads the extension and prints what it knows about itself and the system.
#   tclsh86 sysinfo.tcl        (MORVEL_DLL names the module; default ./morvel.dll)
set dll [expr {[info exists env(MORVEL_DLL)] ? $env(MORVEL_DLL) : [file join [pwd] morvel.dll]}]
load $dll Morvel

puts "Morvel build information:"
foreach {key value} [morvel::GetMorvelBuildInfo] {
    puts [format "  %-20s %s" $key $value]
}

puts "\nTcl:"
puts [format "  %-20s %s" patchlevel [info patchlevel]]
puts [format "  %-20s %s" threaded [expr {[info exists tcl_platform(threaded)] ? "yes" : "no"}]]
puts [format "  %-20s %s" os "$tcl_platform(os) $tcl_platform(osVersion) ($tcl_platform(machine))"]
puts [format "  %-20s %s" process [pid]]

puts "\nMessage log (morvel::log_messages), limit $morvel::settings(log_limit):"
puts "  [expr {[info exists morvel::log_messages] ? [llength $morvel::log_messages] : 0}] entries"
