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

puts "\nMessage log (morvel::log_messages), limit $morvel::settings(log_limit):"
puts "  [expr {[info exists morvel::log_messages] ? [llength $morvel::log_messages] : 0}] entries"
