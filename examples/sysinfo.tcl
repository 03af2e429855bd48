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

puts "\nThrough the dispatchers:"
set ft [morvel::GetSystemTimeAsFileTime]
puts [format "  %-24s %s" GetCurrentProcess [morvel::GetCurrentProcess]]
puts [format "  %-24s %s ms" GetTickCount [morvel::GetTickCount]]
puts [format "  %-24s %s (%s)" GetSystemTimeAsFileTime $ft \
          [clock format [expr {$ft / 10000000 - 11644473600}] -gmt 1]]
puts [format "  %-24s %s %s %s" MorvelId [morvel::MorvelId] [morvel::MorvelId] [morvel::MorvelId]]
puts [format "  %-24s %s" UuidCreate [morvel::UuidCreate 1]]
puts [format "  %-24s %s" UuidCreateNil [morvel::UuidCreateNil]]
foreach {lcid name} {0x409 English 0x407 German} {
    # LOCALE_SNATIVELANGNAME, LOCALE_SDECIMAL, LOCALE_IDEFAULTANSICODEPAGE as a number
    puts [format "  %-24s %s, decimal point \"%s\", code page %s" "GetLocaleInfo $lcid" \
              [morvel::GetLocaleInfo $lcid 0x4] [morvel::GetLocaleInfo $lcid 0xE] \
              [morvel::GetLocaleInfo $lcid 0x20001004]]
}
puts [format "  %-24s %s" "error 5" [morvel::Morvel_MapWindowsErrorToString 5]]
catch {morvel::CloseHandle {12345 HANDLE}} msg
puts [format "  %-24s %s (%s)" "CloseHandle bogus" $msg [lrange $::errorCode 0 1]]
puts [format "  %-24s %s" FormatMessage \
          [morvel::FormatMessageFromString 0x400 {%1 has %2 aliases} [list morvel [llength [interp aliases]]]]]

set buf [morvel::malloc 16]
morvel::Morvel_WriteMemoryUnicode $buf 0 16 "Morvel"
puts [format "  %-24s %s -> \"%s\", bytes %s" "raw memory" $buf [morvel::Morvel_ReadMemoryUnicode $buf 0 -1] \
          [binary encode hex [morvel::Morvel_ReadMemoryBinary $buf 0 10]]]
morvel::free $buf
morvel::Morvel_AppendLog "sysinfo ran at [clock format [clock seconds]]"

# Each item runs on its own: one that fails prints its error and the
# tour goes on.
proc show {label script} {
    if {[catch {uplevel 1 $script} value]} {set value "error: $value"}
    puts [format "  %-24s %s" $label $value]
}

puts "\nKernel objects, time and security:"
show "CreateEvent" {
    lassign [morvel::CreateEvent {} 1 0 ""] ev existed
    morvel::SetEvent $ev
    set r "$ev, wait -> [morvel::WaitForSingleObject $ev 0] (0 = signalled)"
    morvel::CloseHandle $ev
    set r
}
show "GlobalAlloc" {
    set h [morvel::GlobalAlloc 0x2 100]
    set size [morvel::GlobalSize $h]
    morvel::GlobalFree $h
    set size
}
show "FileTime -> SystemTime" {morvel::FileTimeToSystemTime [morvel::GetSystemTimeAsFileTime]}
show "SDDL -> descriptor" {morvel::ConvertStringSecurityDescriptorToSecurityDescriptor "O:SYG:BAD:(A;;GA;;;WD)" 1}
show "GetSystemMetrics 0/1" {list [morvel::GetSystemMetrics 0] [morvel::GetSystemMetrics 1]}

puts "\nScript utilities:"
show "parseargs" {
    set argv {-count 3 -verbose file.txt}
    morvel::parseargs argv {{count.int 1} verbose {mode.arg fast {fast slow}}}
}
show "leftover words" {set argv}
show "recordarray get explorer" {
    set ra {{name pid} {tclsh {tclsh 32} explorer {explorer 8} services {services 12}}}
    morvel::recordarray get $ra explorer
}
show "trap" {
    morvel::trap {error boom {} {MORVEL 4 x}} onerror {MORVEL 4} {set r "caught: $errorResult"} finally {append r " (finally ran)"}
    set r
}

puts "\nMessage log (morvel::log_messages), limit $morvel::settings(log_limit):"
puts "  [expr {[info exists morvel::log_messages] ? [llength $morvel::log_messages] : 0}] entries"
