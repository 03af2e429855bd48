/*
 * dir_monitor.h --
 *
 *	Directory change monitors: one outstanding overlapped directory read
 *	per monitor, its completion waited on by the thread pool and handed to
 *	the interpreter thread as callback records, which evaluate
 *	morvel::_filesystem_monitor_handler HANDLE EVENTS. Monitors are listed
 *	in their context's dir_watchers and named towards Tcl by the directory
 *	handle.
 */
#pragma once

#include "core/morvel.h"

/* morvel::Morvel_RegisterDirectoryMonitor PATH SUBTREE FILTER PATTERNS:
 * sets the directory handle as the result, or raises the error with
 * everything released. Interpreter thread. */
int MorvelDirMonitorRegister(Tcl_Interp *interp, MorvelInterpContext *ctx, int objc,
                             Tcl_Obj *const objv[]);

/* morvel::Morvel_UnregisterDirectoryMonitor HANDLE: closes the monitor of
 * CTX whose directory handle is HANDLE; extension error 9 if none is. */
int MorvelDirMonitorUnregister(Tcl_Interp *interp, MorvelInterpContext *ctx, HANDLE handle);

/* Closes every monitor of CTX; run while the context is detached. */
void MorvelDirMonitorsDetach(MorvelInterpContext *ctx);

/* Monitors allocated and not yet freed, process-wide (for leak tests). */
long MorvelDirMonitorLiveCount();

/* Test seam: when non-zero, the next registrations fail to register their
 * thread-pool wait with this Windows error, one per registration, counting
 * down. Interpreter thread. */
extern int morvel_dirmon_fail_waits;
extern DWORD morvel_dirmon_fail_wait_error;
