# Reports one message to the event log; the CTest test "eventlog" runs this
# with WINEDEBUG=err+eventlog and looks for the string Wine echoes.
load [file join $env(MORVEL_BUILD) morvel_test.dll] Morveltest
morvel_test::event_log "morvel event log probe"
