/*
 * dirmonitor_hooks.cpp --
 *
 *	Test-only commands for the directory monitor: the live monitor count,
 *	a forced failure of the thread-pool wait registration, and the
 *	context's reference count, so tests can show that every path gives
 *	back what it took.
 */
#include "tests/hooks/hooks.h"
#include "events/dir_monitor.h"

namespace {

/* morvel_test::dirmon_live */
int DirmonLiveObjCmd(ClientData, Tcl_Interp *interp, int, Tcl_Obj *const[])
{
    Tcl_SetObjResult(interp, Tcl_NewWideIntObj(MorvelDirMonitorLiveCount()));
    return TCL_OK;
}
MorvelTestCommand live_reg("morvel_test::dirmon_live", DirmonLiveObjCmd);

/* morvel_test::dirmon_fail_waits COUNT ERROR */
int DirmonFailWaitsObjCmd(ClientData, Tcl_Interp *interp, int objc, Tcl_Obj *const objv[])
{
    int count, error;
    if (objc != 3 || Tcl_GetIntFromObj(interp, objv[1], &count) != TCL_OK ||
        Tcl_GetIntFromObj(interp, objv[2], &error) != TCL_OK) {
        if (objc != 3)
            Tcl_WrongNumArgs(interp, 1, objv, "count error");
        return TCL_ERROR;
    }
    morvel_dirmon_fail_waits = count;
    morvel_dirmon_fail_wait_error = (DWORD)error;
    return TCL_OK;
}
MorvelTestCommand fail_reg("morvel_test::dirmon_fail_waits", DirmonFailWaitsObjCmd);

/* morvel_test::context_refs: the calling interpreter's context references. */
int ContextRefsObjCmd(ClientData cd, Tcl_Interp *interp, int, Tcl_Obj *const[])
{
    MorvelInterpContext *ctx = (MorvelInterpContext *)cd;
    Tcl_SetObjResult(interp, Tcl_NewWideIntObj(InterlockedCompareExchange(&ctx->refcount, 0, 0)));
    return TCL_OK;
}
MorvelTestCommand refs_reg("morvel_test::context_refs", ContextRefsObjCmd);

} // namespace

#include "events/device_notify.h"
namespace {
/* morvel_test::devnotify_live */
int DevLiveObjCmd(ClientData, Tcl_Interp *interp, int, Tcl_Obj *const[])
{
    Tcl_SetObjResult(interp, Tcl_NewWideIntObj(MorvelDeviceNotifyLiveCount()));
    return TCL_OK;
}
MorvelTestCommand devlive_reg("morvel_test::devnotify_live", DevLiveObjCmd);

/* morvel_test::device_query_timeout MS */
int DevTimeoutObjCmd(ClientData, Tcl_Interp *interp, int objc, Tcl_Obj *const objv[])
{
    int ms;
    if (objc != 2 || Tcl_GetIntFromObj(interp, objv[1], &ms) != TCL_OK)
        return TCL_ERROR;
    InterlockedExchange(&morvel_device_query_timeout_ms, ms);
    return TCL_OK;
}
MorvelTestCommand devto_reg("morvel_test::device_query_timeout", DevTimeoutObjCmd);
} // namespace

namespace {
/* morvel_test::open_volume PATH: a query-only handle on a volume, for
 * device handle notifications. */
int OpenVolumeObjCmd(ClientData, Tcl_Interp *interp, int objc, Tcl_Obj *const objv[])
{
    if (objc != 2)
        return TCL_ERROR;
    HANDLE h = CreateFileW((const WCHAR *)Tcl_GetUnicode(objv[1]), 0,
                           FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING, 0, nullptr);
    if (h == INVALID_HANDLE_VALUE)
        return RaiseLastWindowsError(interp);
    Tcl_SetObjResult(interp, OpaqueToTcl(h, "HANDLE"));
    return TCL_OK;
}
MorvelTestCommand openvol_reg("morvel_test::open_volume", OpenVolumeObjCmd);
} // namespace
