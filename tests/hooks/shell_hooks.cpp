/*
 * shell_hooks.cpp --
 *
 *	Test-only commands for the shell tests:
 *	  morvel_test::shell_notify_capture SCRIPT   evaluates SCRIPT with the
 *	      change-notification call replaced by a recorder, and returns one
 *	      {event flags item1 item2} per call: event and flags as numbers,
 *	      each item as {} when NULL, else by the flags' item type: the
 *	      value (DWORD), the text (path, printer) or the bytes of the item
 *	      identifier list up to its terminator
 *	  morvel_test::process_exit_code HANDLE   the exit code of a process
 *	      handle (259 while it runs)
 *	The recorder lets the tests see exactly what reaches the shell, which
 *	the shell itself does not tell anyone without a window listening.
 */
#include "tests/hooks/hooks.h"
#include "shell/shell_common.h"
#include "core/convert.h"

namespace {

Tcl_Obj *recorded;

Tcl_Obj *ItemObj(UINT type, LPCVOID item)
{
    if (item == nullptr)
        return Tcl_NewObj();
    switch (type) {
    case SHCNF_DWORD:
        return Tcl_NewWideIntObj((Tcl_WideInt)(ULONG_PTR)item);
    case SHCNF_IDLIST:
        return Tcl_NewByteArrayObj((const unsigned char *)item,
                                   (int)MorvelIdListLength((LPCITEMIDLIST)item));
    case SHCNF_PATHW:
    case SHCNF_PRINTERW:
        return Tcl_NewUnicodeObj((const Tcl_UniChar *)item, -1);
    default:
        return Tcl_NewStringObj("?", -1);
    }
}

void WINAPI Recorder(LONG event, UINT flags, LPCVOID item1, LPCVOID item2)
{
    UINT type = flags & SHCNF_TYPE;
    Tcl_Obj *elems[4] = {Tcl_NewWideIntObj((Tcl_WideInt)(DWORD)event),
                         Tcl_NewWideIntObj((Tcl_WideInt)flags), ItemObj(type, item1),
                         ItemObj(type, item2)};
    Tcl_ListObjAppendElement(nullptr, recorded, Tcl_NewListObj(4, elems));
}

int ShellNotifyCaptureObjCmd(ClientData, Tcl_Interp *interp, int objc, Tcl_Obj *const objv[])
{
    if (objc != 2) {
        Tcl_WrongNumArgs(interp, 1, objv, "script");
        return TCL_ERROR;
    }
    if (recorded != nullptr) {
        Tcl_SetObjResult(interp, Tcl_NewStringObj("already capturing", -1));
        return TCL_ERROR;
    }
    recorded = Tcl_NewListObj(0, nullptr);
    Tcl_IncrRefCount(recorded);
    MorvelShChangeNotifyFn saved = morvel_sh_change_notify;
    morvel_sh_change_notify = Recorder;
    int code = Tcl_EvalObjEx(interp, objv[1], 0);
    morvel_sh_change_notify = saved;
    if (code == TCL_OK)
        Tcl_SetObjResult(interp, recorded);
    Tcl_DecrRefCount(recorded);
    recorded = nullptr;
    return code;
}

int ProcessExitCodeObjCmd(ClientData, Tcl_Interp *interp, int objc, Tcl_Obj *const objv[])
{
    if (objc != 2) {
        Tcl_WrongNumArgs(interp, 1, objv, "handle");
        return TCL_ERROR;
    }
    HANDLE h;
    if (TclToOpaque(interp, objv[1], &h, "HANDLE") != TCL_OK)
        return TCL_ERROR;
    DWORD code;
    if (!GetExitCodeProcess(h, &code))
        return RaiseLastWindowsError(interp);
    Tcl_SetObjResult(interp, Tcl_NewWideIntObj(code));
    return TCL_OK;
}

MorvelTestCommand reg_exit_code("morvel_test::process_exit_code", ProcessExitCodeObjCmd);
MorvelTestCommand reg_capture("morvel_test::shell_notify_capture", ShellNotifyCaptureObjCmd);

} // namespace
