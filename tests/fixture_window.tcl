# The window fixture (tests/fixtures/edit_window.cpp): a top-level window
# with an edit control in a child process. Sourced by the window and input
# tests after common.tcl.

# Starts the fixture; returns a dict: chan top edit tid pid.
proc fixture_start {{title {Morvel fixture}}} {
    set exe [file join $::morvel_build edit_window.exe]
    set chan [open |[list $exe $title] r+]
    fconfigure $chan -buffering line
    set line [gets $chan]
    if {[llength $line] != 4 || ![string is wideinteger -strict [lindex $line 0]]} {
        catch {close $chan}
        error "window fixture did not start: $line"
    }
    lassign $line top edit tid pid
    dict create chan $chan top [list $top HWND] edit [list $edit HWND] tid $tid pid $pid
}

# Sends one command to the fixture and returns its answer line.
proc fixture_ask {fx command} {
    set chan [dict get $fx chan]
    puts $chan $command
    gets $chan
}

# The edit control's text, read by the fixture itself.
proc fixture_text {fx} {
    set text {}
    foreach unit [fixture_ask $fx text] {
        append text [format %c $unit]
    }
    set text
}

# Ends the fixture: the end of its input closes its window.
proc fixture_stop {fx} {
    catch {close [dict get $fx chan]}
}

# Lets the fixture's thread process what was sent to it.
proc settle {{ms 200}} {
    after $ms [list set ::settled 1]
    vwait ::settled
}

# Makes the fixture foreground with its edit control focused, as synthetic
# input needs, and waits (up to two seconds) until the session says so:
# other test processes may be making windows at the same time.
proc fixture_focus {fx} {
    set top [dict get $fx top]
    set edit [dict get $fx edit]
    for {set i 0} {$i < 20} {incr i} {
        morvel::SetForegroundWindow $top
        settle 100
        if {[morvel::GetForegroundWindow] eq $top &&
            [dict get [morvel::GetGUIThreadInfo [dict get $fx tid]] hwndFocus] eq $edit} {
            return 1
        }
    }
    return 0
}
