/*
 * dir_monitor_cases.cpp --
 *
 *	The dispatcher cases of the directory change monitor.
 */
#include "core/dispatch.h"
#include "core/result.h"
#include "events/dir_monitor.h"

namespace {

/* Morvel_RegisterDirectoryMonitor PATH SUBTREE FILTER PATTERNS */
int RegisterDirectoryMonitorCase(MorvelCall &call, MorvelResult &)
{
    // The callee leaves the handle or the error in the interpreter itself, so the MorvelResult
    // parameter stays unused and the Tcl return code passes straight through.
    return MorvelDirMonitorRegister(call.interp, call.ctx, call.argc, call.argv);
}

const MorvelCase call_cases[] = {
    {10035, RegisterDirectoryMonitorCase, "directory, patterns (list), subtree (0 or 1), filter flags -> monitor id"},
};
MorvelCaseTable call_table(MORVEL_CALL, call_cases);

/* Morvel_UnregisterDirectoryMonitor HANDLE */
int UnregisterDirectoryMonitorCase(MorvelCall &call, MorvelResult &)
{
    // The handle is a lookup key among this context's own monitors, so one registered by another
    // interpreter is not found and raises the error.
    return MorvelDirMonitorUnregister(call.interp, call.ctx, (HANDLE)call.handle);
}

const MorvelCase callh_cases[] = {
    {53, UnregisterDirectoryMonitorCase, "monitor -> empty"},
};
MorvelCaseTable callh_table(MORVEL_CALLH, callh_cases);

} // namespace
