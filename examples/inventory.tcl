# A system inventory: what an administrator wants to know about a Windows
# machine, printed as aligned tables and written as one self-contained HTML
# page.
#
#   tclsh86 inventory.tcl ?-html FILE? ?-workdir DIR? ?-comserver DLL? ?-register 0|1?
#
# MORVEL_DLL names the module (default ./morvel.dll). -html is where the
# page goes (default inventory.html in the current directory); -workdir is
# where the inventory makes the directory whose security descriptor it
# shows (default: the page's directory); -comserver is the test automation
# server whose classes are listed (default probesrv.dll next to the
# module); -register 1 registers that server for the run when it is not
# registered yet, and unregisters it at the end.
#
# A section whose commands this build does not have yet (the extension
# answers "Invalid or unknown function code", or the command does not
# exist) is left out and named in one line; a section that fails for any
# other reason shows its error and the rest of the report goes on.

namespace eval inventory {
    variable sections {}      ;# {id title} in report order; the body is proc section_<id>
    variable report {}        ;# {id title status items}; items: {table caption headings rows clip} | {note text} | {error text}
    variable items {}         ;# items of the section being run
    variable maxcell 60       ;# longest cell on the console; the page shows cells whole
}

# ---- Building blocks of a section -----------------------------------------

proc inventory::section {id title body} {
    variable sections
    proc ::inventory::section_$id {} $body
    lappend sections [list $id $title]
}

# A table of ROWS (lists of cells) under HEADINGS. On the console long
# cells are cut short unless CLIP is 0.
proc inventory::table {caption headings rows {clip 1}} {
    variable items
    lappend items [list table $caption $headings $rows $clip]
}

# A two-column table of facts from a flat name/value list.
proc inventory::facts {caption pairs} {
    set rows {}
    foreach {k v} $pairs {lappend rows [list $k $v]}
    # Two columns have room for long values.
    table $caption {Item Value} $rows 0
}

proc inventory::note {text} {
    variable items
    lappend items [list note $text]
}

# Whether the error of OPTS says that the build lacks the command: the
# extension's "Invalid or unknown function code" (error 7) or no command.
proc inventory::notbuilt {opts} {
    set ec [dict get $opts -errorcode]
    expr {[lrange $ec 0 1] eq {MORVEL 7} || [lrange $ec 0 2] eq {TCL LOOKUP COMMAND}
          || [lindex $ec 0] eq "INVENTORY_ABSENT"}
}

# Leaves the running section out because WHAT is not built.
proc inventory::absent {what} {
    return -code error -level 2 -errorcode [list INVENTORY_ABSENT $what] "$what is not built"
}

# The command a "not built" error came from, read from its trace.
proc inventory::culprit {opts} {
    set ec [dict get $opts -errorcode]
    if {[lrange $ec 0 2] eq {TCL LOOKUP COMMAND}} {
        return [namespace tail [lindex $ec 3]]
    }
    if {[lindex $ec 0] eq "INVENTORY_ABSENT"} {
        return [lindex $ec 1]
    }
    # The innermost command as called, its words substituted.
    if {[dict exists $opts -errorstack]} {
        foreach {kind frame} [dict get $opts -errorstack] {
            if {$kind eq "INNER"} {return [namespace tail [lindex $frame 1]]}
        }
    }
    return ?
}

# Runs SCRIPT; when the build lacks one of its commands gives DEFAULT
# instead (an optional fact). Other errors go up.
proc inventory::optional {script {default {}}} {
    if {[catch {uplevel 1 $script} r opts]} {
        if {[notbuilt $opts]} {return $default}
        return -options $opts $r
    }
    return $r
}

# Runs every section, each on its own: the report goes on whatever one does.
proc inventory::run {} {
    variable sections
    variable report {}
    variable items
    foreach s $sections {
        lassign $s id title
        set items {}
        set status present
        if {[catch {section_$id} msg opts]} {
            if {[notbuilt $opts]} {
                set status [list absent [culprit $opts]]
            } else {
                lappend items [list error $msg]
            }
        }
        lappend report [list $id $title $status $items]
    }
    return $report
}

# ---- Presentation -----------------------------------------------------------

proc inventory::clip {text} {
    variable maxcell
    set text [string map {\n " " \r "" \t " "} $text]
    if {[string length $text] > $maxcell} {
        set text "[string range $text 0 [expr {$maxcell - 4}]]..."
    }
    return $text
}

# The report as console text: every table with its columns aligned.
proc inventory::text {report} {
    set out {}
    set absent {}
    foreach s $report {
        lassign $s id title status items
        if {[lindex $status 0] eq "absent"} {
            lappend absent "$title ([lindex $status 1])"
            continue
        }
        append out "\n== $title\n"
        foreach item $items {
            switch -- [lindex $item 0] {
                note {append out "\n  [lindex $item 1]\n"}
                error {append out "\n  error: [lindex $item 1]\n"}
                table {
                    lassign $item kind caption headings rows clip
                    if {$caption ne ""} {append out "\n  $caption\n"}
                    if {![llength $rows]} {
                        append out "  (none)\n"
                        continue
                    }
                    set widths {}
                    foreach h $headings {lappend widths [string length $h]}
                    set cells {}
                    foreach row $rows {
                        set line {}
                        foreach h $headings c $row i [lsearch -all $headings *] {
                            if {$clip} {
                                set c [clip $c]
                            } else {
                                set c [string map {\n " " \r "" \t " "} $c]
                            }
                            lappend line $c
                            if {[string length $c] > [lindex $widths $i]} {
                                lset widths $i [string length $c]
                            }
                        }
                        lappend cells $line
                    }
                    set fmt [join [lmap w $widths {string cat "%-" $w s}] "  "]
                    append out "  [string trimright [format $fmt {*}$headings]]\n"
                    append out "  [format $fmt {*}[lmap w $widths {string repeat - $w}]]\n"
                    foreach line $cells {
                        append out "  [string trimright [format $fmt {*}$line]]\n"
                    }
                }
            }
        }
    }
    if {[llength $absent]} {
        append out "\nAbsent sections (their subject is not built yet): [join $absent {, }]\n"
    }
    return $out
}

proc inventory::esc {text} {
    string map {& &amp; < &lt; > &gt; \" &quot;} $text
}

# The report as one HTML page with its style inline: nothing outside it.
proc inventory::html {report generated} {
    set h "<!DOCTYPE html>\n<html lang=\"en\">\n<head>\n<meta charset=\"utf-8\">\n"
    append h "<title>System inventory of [esc [info hostname]]</title>\n<style>\n"
    append h "body{font-family:sans-serif;margin:2em;color:#222}\n"
    append h "h1{font-size:1.5em}h2{font-size:1.2em;margin-top:2em;border-bottom:1px solid #aaa}\n"
    append h "table{border-collapse:collapse;margin:.5em 0 1em}\n"
    append h "th,td{border:1px solid #ccc;padding:2px 8px;text-align:left;vertical-align:top;font-size:.9em}\n"
    append h "th{background:#eee}caption{text-align:left;font-weight:bold;padding:4px 0}\n"
    append h ".error{color:#a00}.absent{color:#666}\n</style>\n</head>\n<body>\n"
    append h "<h1>System inventory of [esc [info hostname]]</h1>\n<p>Generated [esc $generated].</p>\n"
    set absent {}
    foreach s $report {
        lassign $s id title status items
        if {[lindex $status 0] eq "absent"} {
            lappend absent "[esc $title] ([esc [lindex $status 1]])"
            continue
        }
        append h "<section id=\"[esc $id]\">\n<h2>[esc $title]</h2>\n"
        foreach item $items {
            switch -- [lindex $item 0] {
                note {append h "<p>[esc [lindex $item 1]]</p>\n"}
                error {append h "<p class=\"error\">error: [esc [lindex $item 1]]</p>\n"}
                table {
                    lassign $item kind caption headings rows
                    append h "<table>\n"
                    if {$caption ne ""} {append h "<caption>[esc $caption]</caption>\n"}
                    append h "<thead><tr>"
                    foreach c $headings {append h "<th>[esc $c]</th>"}
                    append h "</tr></thead>\n<tbody>\n"
                    if {![llength $rows]} {
                        append h "<tr><td colspan=\"[llength $headings]\">(none)</td></tr>\n"
                    }
                    foreach row $rows {
                        append h "<tr>"
                        foreach c $headings v $row {append h "<td>[esc $v]</td>"}
                        append h "</tr>\n"
                    }
                    append h "</tbody>\n</table>\n"
                }
            }
        }
        append h "</section>\n"
    }
    if {[llength $absent]} {
        append h "<p class=\"absent\">Absent sections (their subject is not built yet): [join $absent {, }]</p>\n"
    }
    append h "</body>\n</html>\n"
}

# ---- Helpers for the sections --------------------------------------------------

# The records of record array RA as a list of dictionaries.
proc inventory::records {ra} {
    lassign $ra fields records
    set out {}
    foreach {key values} $records {
        set d {}
        foreach f $fields v $values {dict set d $f $v}
        lappend out $d
    }
    return $out
}

proc inventory::mb {bytes} {
    if {$bytes eq ""} {return ""}
    format %.1f [expr {$bytes / 1048576.0}]
}
proc inventory::gb {bytes} {
    if {$bytes eq ""} {return ""}
    format %.1f [expr {$bytes / 1073741824.0}]
}

# A 100-ns FILETIME count as a date, or empty for none. A process that is
# starting or ending can report a time no calendar holds: that one is shown
# as the raw count rather than failing the whole section.
proc inventory::filetime {ft} {
    if {$ft eq "" || $ft <= 0} {return ""}
    if {[catch {clock format [expr {$ft / 10000000 - 11644473600}] -format {%Y-%m-%d %H:%M:%S}} date]} {
        return $ft
    }
    return $date
}

# The account name of a SID string, "DOMAIN\name", or the SID itself.
proc inventory::account {sid} {
    variable accounts
    if {$sid eq ""} {return ""}
    if {![info exists accounts($sid)]} {
        set accounts($sid) $sid
        if {![catch {morvel::LookupAccountSid {} $sid} r]} {
            lassign $r name domain
            set accounts($sid) [expr {$domain eq "" ? $name : "$domain\\$name"}]
        }
    }
    return $accounts($sid)
}

# The name of KEY in a flat {key name ...} TABLE, or KEY itself.
proc inventory::named {table key} {
    expr {[dict exists $table $key] ? [dict get $table $key] : $key}
}

# A physical address as hex bytes joined by dashes.
proc inventory::mac {bytes} {
    binary scan [encoding convertto iso8859-1 $bytes] H* hex
    join [regexp -all -inline .. [string toupper $hex]] -
}

# The names of the bits of VALUE set in a flat {bit name ...} list; left-over
# bits in hex.
proc inventory::bits {value table} {
    set names {}
    foreach {bit name} $table {
        if {($value & $bit) == $bit && $bit != 0} {
            lappend names $name
            set value [expr {$value & ~$bit}]
        }
    }
    if {$value != 0} {lappend names [format 0x%X $value]}
    join $names " "
}

# Process names by PID, from whichever process list this build has.
proc inventory::process_names {} {
    variable pnames
    if {[info exists pnames]} {return $pnames}
    set pnames {}
    if {[catch {morvel::Morvel_GetProcessList -1 2} ra]} {
        if {[catch {morvel::WTSEnumerateProcesses NULL} ra]} {return $pnames}
        foreach r [records $ra] {dict set pnames [dict get $r ProcessId] [dict get $r pProcessName]}
        return $pnames
    }
    foreach r [records $ra] {dict set pnames [dict get $r ProcessId] [dict get $r ProcessName]}
    return $pnames
}

# ---- The sections ------------------------------------------------------------

inventory::section os {Operating system and hardware} {
    set v [morvel::GetVersionEx]
    set kind [named {1 Workstation 2 {Domain controller} 3 Server} [dict get $v wProductType]]
    set facts [list \
        Computer [optional {morvel::GetComputerNameEx 3} [info hostname]] \
        {Windows version} "[dict get $v dwMajorVersion].[dict get $v dwMinorVersion] build [dict get $v dwBuildNumber]" \
        {Service pack} "[dict get $v wServicePackMajor].[dict get $v wServicePackMinor]" \
        {Product type} $kind]
    lassign [morvel::GetSystemInfo] arch page min max mask ncpu type gran level rev
    set archname [named {0 x86 5 ARM 6 Itanium 9 x64 12 ARM64} $arch]
    lappend facts Processors "$ncpu ($archname, level $level, revision [format 0x%04X $rev])" \
        {Page size} "$page bytes" {Allocation granularity} "$gran bytes"
    lassign [morvel::GlobalMemoryStatus] total avail ptotal pavail
    lappend facts {Physical memory} "[gb $total] GB, [gb $avail] GB free" \
        {Commit limit} "[gb $ptotal] GB, [gb $pavail] GB free"
    set times [optional {morvel::Morvel_SystemProcessorTimes}]
    if {[llength $times]} {
        set busy 0
        set all 0
        foreach t $times {
            set idle [dict get $t IdleTime]
            set total [expr {[dict get $t KernelTime] + [dict get $t UserTime]}]
            incr busy [expr {$total - $idle}]
            incr all $total
        }
        if {$all > 0} {
            lappend facts {Processor busy since start} [format "%.1f %%" [expr {100.0 * $busy / $all}]]
        }
    }
    set up [expr {([morvel::GetTickCount] & 0xFFFFFFFF) / 1000}]
    lappend facts Uptime [format "%d d %02d:%02d:%02d" [expr {$up / 86400}] [expr {$up % 86400 / 3600}] \
                              [expr {$up % 3600 / 60}] [expr {$up % 60}]] \
        Screen "[morvel::GetSystemMetrics 0] x [morvel::GetSystemMetrics 1]" \
        {Tcl} "[info patchlevel] ([expr {[info exists ::tcl_platform(threaded)] ? {threaded} : {not threaded}}])" \
        {Extension} [dict get [morvel::GetMorvelBuildInfo] platform]
    facts {} $facts
}

inventory::section processes {Processes} {
    if {![catch {morvel::Morvel_GetProcessList -1 0x0F} ra opts]} {
        set rows {}
        foreach r [records $ra] {
            set cpu [expr {([dict get $r UserTime] + [dict get $r KernelTime]) / 1e7}]
            lappend rows [list [dict get $r ProcessId] [dict get $r InheritedFromProcessId] \
                              [dict get $r SessionId] [dict get $r ProcessName] \
                              [dict get $r ThreadCount] [dict get $r HandleCount] \
                              [mb [dict get $r VmCounters.WorkingSetSize]] [format %.2f $cpu] \
                              [filetime [dict get $r CreateTime]]]
        }
        table "[llength $rows] processes (from the kernel's process list)" \
            {PID Parent Session Name Threads Handles {Working set MB} {CPU s} Started} \
            [lsort -integer -index 0 $rows]
    } elseif {[notbuilt $opts]} {
        set rows {}
        foreach r [records [morvel::WTSEnumerateProcesses NULL]] {
            lappend rows [list [dict get $r ProcessId] [dict get $r SessionId] \
                              [dict get $r pProcessName] [account [dict get $r pUserSid]]]
        }
        table "[llength $rows] processes (from the terminal services' process list)" \
            {PID Session Name User} [lsort -integer -index 0 $rows]
    } else {
        return -options $opts $ra
    }
}

inventory::section services {Services} {
    # Connect and enumerate only: what an unprivileged user may ask.
    set scm [morvel::OpenSCManager {} {} 0x5]
    try {
        set ra [morvel::EnumServicesStatusEx $scm 0 0x13F 3 __null__]
    } finally {
        morvel::CloseServiceHandle $scm
    }
    set rows {}
    set counts {}
    foreach r [records $ra] {
        set pid [dict get $r dwProcessId]
        lappend rows [list [dict get $r lpServiceName] [dict get $r lpDisplayName] \
                          [dict get $r servicetype] [dict get $r state] \
                          [expr {$pid ? $pid : ""}]]
        dict incr counts [dict get $r state]
    }
    set summary [join [lmap {k n} $counts {string cat $n " " $k}] ", "]
    table "[llength $rows] services: $summary" {Name {Display name} Type State PID} \
        [lsort -dictionary -index 0 $rows]
}

inventory::section network {Network interfaces} {
    lassign [morvel::GetNetworkParams] host domain dns node scope routing proxy usedns
    facts {} [list {Host name} $host {Domain} $domain {DNS servers} [join $dns " "] \
                  {IP routing} [expr {$routing ? "enabled" : "disabled"}]]
    set addrs {}
    foreach a [morvel::GetIpAddrTable 1] {
        lassign $a addr index mask
        dict lappend addrs $index "$addr/$mask"
    }
    set gateways {}
    if {[catch {morvel::GetAdaptersInfo} adapters opts]} {
        # ERROR_NO_DATA: no adapter besides loopback.
        if {[lrange [dict get $opts -errorcode] 0 1] ne {MORVEL_WIN32 232}} {
            return -options $opts $adapters
        }
        set adapters {}
    }
    foreach a $adapters {
        set gw [lindex $a 7]
        if {$gw ne "" && $gw ne "0.0.0.0"} {dict set gateways [lindex $a 3] $gw}
    }
    set types {1 other 6 ethernet 23 ppp 24 loopback 71 wireless 131 tunnel 144 ieee1394}
    set states {0 down 1 unreachable 2 disconnected 3 connecting 4 connected 5 up}
    set rows {}
    foreach r [morvel::GetIfTable 1] {
        set index [lindex $r 1]
        set type [lindex $r 2]
        set oper [lindex $r 7]
        lappend rows [list $index [lindex $r 21] \
                          [named $types $type] \
                          [mac [lindex $r 5]] \
                          [expr {[dict exists $addrs $index] ? [join [dict get $addrs $index] " "] : ""}] \
                          [expr {[dict exists $gateways $index] ? [dict get $gateways $index] : ""}] \
                          [lindex $r 3] \
                          [named $states $oper] \
                          [mb [lindex $r 9]] [mb [lindex $r 15]]]
    }
    table "Interfaces" {Index Description Type MAC {IPv4 addresses} Gateway MTU State {In MB} {Out MB}} $rows
}

# Reads one of the extended connection tables (IPv4) in the two steps the
# system asks for, freeing the buffer on every path.
proc inventory::extended_table {proto class} {
    set size [morvel::GetExtended${proto}Table NULL 0 1 2 $class]
    for {set i 0} {$i < 5} {incr i} {
        set alloc [expr {$size + 1024}]
        set buf [morvel::malloc $alloc]
        try {
            set size [morvel::GetExtended${proto}Table $buf $alloc 1 2 $class]
            if {$size <= $alloc} {
                return [morvel::Morvel_FormatExtended${proto}Table $buf 2 $class $alloc]
            }
        } finally {
            morvel::free $buf
        }
    }
    error "the $proto table kept growing"
}

inventory::section ports {Listening ports} {
    set names [process_names]
    set rows {}
    # TCP listeners and UDP endpoints with their owning process.
    foreach r [extended_table Tcp 3] {
        lassign $r state laddr lport raddr rport pid
        lappend rows [list TCP $laddr $lport $pid [expr {[dict exists $names $pid] ? [dict get $names $pid] : ""}]]
    }
    foreach r [extended_table Udp 1] {
        lassign $r laddr lport pid
        lappend rows [list UDP $laddr $lport $pid [expr {[dict exists $names $pid] ? [dict get $names $pid] : ""}]]
    }
    set rows [lsort -integer -index 2 [lsort -index 0 $rows]]
    table "[llength $rows] endpoints" {Protocol Address Port PID Process} $rows
    variable own_port
    if {[info exists own_port]} {
        note "127.0.0.1:$own_port is this inventory's own listener."
    }
}

inventory::section accounts {Local accounts and groups} {
    # Level 0 of the enumeration and level 1 of the user record are the
    # levels every system answers.
    set users {}
    set resume 0
    while 1 {
        lassign [morvel::NetUserEnum {} 0 0 $resume] more resume total records
        foreach r $records {lappend users [dict get $r name]}
        if {!$more} break
    }
    set rows {}
    set groups {}
    foreach u [lsort -dictionary $users] {
        set info [morvel::NetUserGetInfo {} $u 1]
        set flags [dict get $info flags]
        set mine {}
        if {![catch {morvel::NetUserGetLocalGroups {} $u 0 0} lg]} {
            foreach g [lindex $lg 3] {lappend mine [dict get $g name]}
        }
        foreach g $mine {dict set groups $g {}}
        set sid [expr {[catch {morvel::LookupAccountName {} $u} a] ? "" : [lindex $a 0]}]
        lappend rows [list $u $sid [named {0 guest 1 user 2 administrator} [dict get $info priv]] \
                          [expr {$flags & 0x2 ? "disabled" : "enabled"}] \
                          [bits [expr {$flags & ~0x203}] {0x10 locked 0x20 {no password needed} 0x40 {password fixed} 0x10000 {password never expires}}] \
                          [expr {[dict get $info password_age] / 86400}] \
                          [dict get $info home_dir] [join $mine ", "] [dict get $info comment]]
    }
    table "[llength $rows] users" {Name SID Privilege State Flags {Password age d} {Home directory} {Local groups} Comment} $rows

    set resume 0
    while 1 {
        lassign [morvel::NetLocalGroupEnum {} 0 $resume] more resume total records
        foreach r $records {dict set groups [dict get $r name] {}}
        if {!$more} break
    }
    set rows {}
    foreach g [lsort -dictionary [dict keys $groups]] {
        set comment [expr {[catch {morvel::NetLocalGroupGetInfo {} $g 1} gi] ? "" : [dict get $gi comment]}]
        set members {}
        if {![catch {morvel::NetLocalGroupGetMembers {} $g 3 0} m]} {
            foreach r [lindex $m 3] {lappend members [dict get $r domainandname]}
        }
        set sid [expr {[catch {morvel::LookupAccountName {} $g} a] ? "" : [lindex $a 0]}]
        lappend rows [list $g $sid [join $members ", "] $comment]
    }
    table "[llength $rows] local groups" {Name SID Members Comment} $rows

    # The identity this inventory runs with.
    set t [morvel::OpenProcessToken [morvel::GetCurrentProcess] 0x8]
    try {
        set user [lindex [morvel::GetTokenInformation $t 1] 0]
        set tgroups [morvel::GetTokenInformation $t 2]
        set privs [morvel::GetTokenInformation $t 3]
    } finally {
        morvel::CloseHandle $t
    }
    set rows [list [list user [account $user] $user {}]]
    foreach g $tgroups {
        lassign $g sid attrs
        lappend rows [list group [account $sid] $sid \
                          [bits [expr {$attrs & 0xFFFFFFFF}] {0x4 enabled 0x1 mandatory 0x2 default 0x8 owner 0x10 {deny only} 0x20 integrity 0x40 {integrity enabled} 0xC0000000 logon}]]
    }
    foreach p $privs {
        lassign $p luid attrs
        set name [expr {[catch {morvel::LookupPrivilegeName {} $luid} n] ? $luid : $n}]
        lappend rows [list privilege $name $luid [expr {$attrs & 2 ? "enabled" : "disabled"}]]
    }
    table "This process's token" {Kind Name SID/LUID Attributes} $rows
}

inventory::section volumes {Volumes and free space} {
    # The drive letters each volume is mounted at.
    set letters {}
    set mask [morvel::GetLogicalDrives]
    for {set i 0} {$i < 26} {incr i} {
        if {$mask & (1 << $i)} {
            set root "[format %c [expr {65 + $i}]]:\\"
            if {![catch {morvel::GetVolumeNameForVolumeMountPoint $root} vol]} {
                dict lappend letters $vol $root
            }
        }
    }
    lassign [morvel::FindFirstVolume] find first
    set volumes [list $first]
    try {
        for {set i 0} {$i < 1000} {incr i} {
            set next [morvel::FindNextVolume $find]
            if {$next == 0} break
            lappend volumes [lindex $next 1]
        }
    } finally {
        morvel::FindVolumeClose $find
    }
    set types {0 unknown 1 {no root} 2 removable 3 fixed 4 remote 5 cdrom 6 ramdisk}
    set rows {}
    foreach vol $volumes {
        set roots [expr {[dict exists $letters $vol] ? [dict get $letters $vol] : {}}]
        set root [expr {[llength $roots] ? [lindex $roots 0] : $vol}]
        set type [morvel::GetDriveType $root]
        set row [list $vol [join $roots " "] [named $types $type]]
        if {[catch {morvel::GetVolumeInformation $root} vi]} {
            lappend row "" "" "" "" "" "" "not ready"
        } else {
            lassign $vi label serial maxlen flags fs
            lassign [morvel::GetDiskFreeSpaceEx $root] avail total free
            lappend row $fs $label [format %04X-%04X [expr {($serial >> 16) & 0xFFFF}] [expr {$serial & 0xFFFF}]] \
                [gb $total] [gb $free] \
                [expr {$total > 0 ? [format "%.0f %%" [expr {100.0 * ($total - $free) / $total}]] : ""}] ""
        }
        lappend rows $row
    }
    table "[llength $rows] volumes" {Volume Mounted Type {File system} Label Serial {Size GB} {Free GB} Used Note} $rows
}

inventory::section security {Security descriptor of a directory} {
    variable workdir
    set dir [file join $workdir inventory-acl]
    file mkdir $dir
    set native [file nativename [file normalize $dir]]
    # Owner, group and DACL (SE_FILE_OBJECT).
    lassign [morvel::GetNamedSecurityInfo $native 1 7] control owner group dacl sacl
    set sddl [optional {morvel::ConvertSecurityDescriptorToStringSecurityDescriptor \
                            [list $control $owner $group $dacl $sacl] 1 7}]
    facts {} [list Directory $native Owner "[account $owner] ($owner)" Group "[account $group] ($group)" \
                  Control [bits $control {0x1 owner-defaulted 0x2 group-defaulted 0x4 dacl-present 0x8 dacl-defaulted
                      0x400 dacl-auto-inherit-req 0x1000 dacl-protected 0x100 dacl-auto-inherited 0x8000 self-relative}] \
                  SDDL $sddl]
    set rows {}
    if {$dacl eq "null"} {
        note "No DACL: everyone has full access."
    } else {
        foreach ace [lindex $dacl 1] {
            lassign $ace type flags mask sid
            set mask [expr {$mask & 0xFFFFFFFF}]
            lappend rows [list [named {0 allow 1 deny 2 audit 3 alarm 5 {allow object} 6 {deny object} 17 label} $type] [account $sid] $sid \
                              [format 0x%08X $mask] \
                              [bits $mask {0x1F01FF {full control} 0x1301BF modify 0x1200A9 {read & execute}
                                  0x120089 read 0x100116 write 0x10000000 {generic all}
                                  0x80000000 {generic read} 0x40000000 {generic write} 0x20000000 {generic execute}}] \
                              [bits $flags {0x1 {object inherit} 0x2 {container inherit} 0x4 {no propagate}
                                  0x8 {inherit only} 0x10 inherited}]]
        }
        table "Access control entries" {Type Trustee SID Mask Rights Inheritance} $rows
    }
}

inventory::section sessions {Sessions and locale} {
    set rows {}
    foreach r [records [morvel::WTSEnumerateSessions NULL]] {
        set id [dict get $r SessionId]
        set user [expr {[catch {morvel::WTSQuerySessionInformation NULL $id 5} u] ? "" : $u}]
        lappend rows [list $id [dict get $r pWinStationName] [dict get $r State] $user]
    }
    table "Terminal sessions" {Session Station State User} $rows
    set lcid [morvel::GetUserDefaultLCID]
    set slcid [morvel::GetSystemDefaultLCID]
    facts "Locale" [list \
        {User locale} "[morvel::GetLocaleInfo $lcid 0x1001] ([morvel::GetLocaleInfo $lcid 0x1002]), [format 0x%04X $lcid]" \
        {System locale} "[morvel::GetLocaleInfo $slcid 0x1001] ([morvel::GetLocaleInfo $slcid 0x1002]), [format 0x%04X $slcid]" \
        {UI language} [format 0x%04X [morvel::GetUserDefaultUILanguage]] \
        {Code pages} "ANSI [morvel::GetACP], OEM [morvel::GetOEMCP]" \
        {Short date} [morvel::GetLocaleInfo $lcid 0x1F] \
        {Decimal, thousands} "\"[morvel::GetLocaleInfo $lcid 0xE]\" \"[morvel::GetLocaleInfo $lcid 0xF]\""]
}

inventory::section com {COM classes of the test server} {
    variable comserver
    if {![file exists $comserver]} {
        # The server is built with the automation subject.
        absent [file tail $comserver]
    }
    set native [file nativename [file normalize $comserver]]
    # REGKIND_NONE: reading the library must not register it.
    set lib [morvel::LoadTypeLibEx $native 2]
    set held [list $lib]
    package require registry
    try {
        lassign [morvel::ITypeLib_GetDocumentation $lib -1] libname libdoc
        set la [morvel::ITypeLib_GetLibAttr $lib]
        facts {} [list Server $native {Type library} "$libname ($libdoc)" \
                      LIBID [dict get $la guid] Version "[dict get $la wMajorVerNum].[dict get $la wMinorVerNum]"]
        set rows {}
        set irows {}
        for {set i 0} {$i < [morvel::ITypeLib_GetTypeInfoCount $lib]} {incr i} {
            if {[morvel::ITypeLib_GetTypeInfoType $lib $i] != 5} continue  ;# TKIND_COCLASS
            set ti [morvel::ITypeLib_GetTypeInfo $lib $i]
            lappend held $ti
            set ta [morvel::ITypeInfo_GetTypeAttr $ti]
            set clsid [dict get $ta guid]
            lassign [morvel::ITypeInfo_GetDocumentation $ti -1] name doc
            set key "HKEY_CLASSES_ROOT\\CLSID\\$clsid"
            set progid [expr {[catch {registry get "$key\\ProgID" {}} p] ? "" : $p}]
            set server [expr {[catch {registry get "$key\\InprocServer32" {}} s] ? "" : $s}]
            set model [expr {[catch {registry get "$key\\InprocServer32" ThreadingModel} m] ? "" : $m}]
            lappend rows [list $name $clsid $doc [expr {$server ne "" ? "yes" : "no"}] $progid $server $model]
            for {set j 0} {$j < [dict get $ta cImplTypes]} {incr j} {
                set ref [morvel::ITypeInfo_GetRefTypeInfo $ti [morvel::ITypeInfo_GetRefTypeOfImplType $ti $j]]
                lappend held $ref
                set iname [lindex [morvel::ITypeInfo_GetDocumentation $ref -1] 0]
                set iid [dict get [morvel::ITypeInfo_GetTypeAttr $ref] guid]
                lappend irows [list $name $iname $iid \
                                   [bits [morvel::ITypeInfo_GetImplTypeFlags $ti $j] {1 default 2 source 4 restricted}]]
            }
        }
        table "[llength $rows] classes" {Class CLSID Description Registered ProgID {In-process server} {Threading model}} $rows
        table "Interfaces of the classes" {Class Interface IID Flags} $irows
    } finally {
        foreach p [lreverse $held] {catch {morvel::IUnknown_Release $p}}
    }
}

# ---- Running it -------------------------------------------------------------------

proc inventory::main {argv} {
    variable workdir
    variable comserver
    variable own_port
    set opts [dict create -html [file join [pwd] inventory.html] -workdir {} -comserver {} -register 0]
    foreach {k v} $argv {
        if {![dict exists $opts $k]} {
            return -code error "unknown option \"$k\": must be [join [dict keys $opts] {, }]"
        }
        dict set opts $k $v
    }
    set html [file normalize [dict get $opts -html]]
    set workdir [expr {[dict get $opts -workdir] ne "" ? [dict get $opts -workdir] : [file dirname $html]}]
    set dll [expr {[info exists ::env(MORVEL_DLL)] ? $::env(MORVEL_DLL) : [file join [pwd] morvel.dll]}]
    set comserver [expr {[dict get $opts -comserver] ne "" ? [dict get $opts -comserver]
                         : [file join [file dirname $dll] probesrv.dll]}]
    if {![llength [info commands morvel::GetMorvelBuildInfo]]} {
        load $dll Morvel
    }

    # A listener of the inventory's own, so the ports table has a known row.
    set listener [socket -server {apply {{chan args} {close $chan}}} -myaddr 127.0.0.1 0]
    set own_port [lindex [fconfigure $listener -sockname] 2]

    set registered 0
    if {[dict get $opts -register] && [file exists $comserver]} {
        set registered [register_server $comserver]
    }
    try {
        set report [run]
    } finally {
        if {$registered} {catch {exec regsvr32 /u /s [file nativename $comserver]}}
        close $listener
    }
    puts -nonewline [text $report]
    set f [open $html w]
    fconfigure $f -encoding utf-8
    puts -nonewline $f [html $report [clock format [clock seconds] -format {%Y-%m-%d %H:%M:%S}]]
    close $f
    puts "\nHTML report: [file nativename $html]"
}

# Registers the test server for this run unless its classes already are;
# says whether it did.
proc inventory::register_server {dll} {
    if {[catch {morvel::LoadTypeLibEx [file nativename [file normalize $dll]] 2} lib]} {
        return 0
    }
    package require registry
    set missing 0
    try {
        for {set i 0} {$i < [morvel::ITypeLib_GetTypeInfoCount $lib]} {incr i} {
            if {[morvel::ITypeLib_GetTypeInfoType $lib $i] != 5} continue
            set ti [morvel::ITypeLib_GetTypeInfo $lib $i]
            set clsid [dict get [morvel::ITypeInfo_GetTypeAttr $ti] guid]
            morvel::IUnknown_Release $ti
            if {[catch {registry get "HKEY_CLASSES_ROOT\\CLSID\\$clsid\\InprocServer32" {}}]} {incr missing}
        }
    } finally {
        morvel::IUnknown_Release $lib
    }
    if {!$missing} {return 0}
    expr {![catch {exec regsvr32 /s [file nativename [file normalize $dll]]}]}
}

if {[info exists ::argv0] && [file tail [info script]] eq [file tail $::argv0]} {
    inventory::main $::argv
}
