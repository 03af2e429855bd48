/*
 * system_hooks.cpp --
 *
 *	Test-only commands for the process and system tests:
 *	  morvel_test::primary_token     a primary token duplicated from this
 *	                                 process's own, as a "HANDLE" value
 *	                                 (the caller closes it)
 *	  morvel_test::proclist_first ?SIZE?
 *	                                 the first block size of the process
 *	                                 table query, set to SIZE when given;
 *	                                 returns the previous size
 */
#include "tests/hooks/hooks.h"
#include "system/internal.h"

static int PrimaryTokenObjCmd(ClientData, Tcl_Interp *interp, int objc, Tcl_Obj *const objv[])
{
    if (objc != 1) {
        Tcl_WrongNumArgs(interp, 1, objv, "");
        return TCL_ERROR;
    }
    HANDLE own = nullptr, dup = nullptr;
    if (!OpenProcessToken(GetCurrentProcess(), TOKEN_ALL_ACCESS, &own))
        return RaiseLastWindowsError(interp);
    BOOL ok = DuplicateTokenEx(own, TOKEN_ALL_ACCESS, nullptr, SecurityImpersonation,
                               TokenPrimary, &dup);
    DWORD err = GetLastError();
    CloseHandle(own);
    if (!ok) {
        SetLastError(err);
        return RaiseLastWindowsError(interp);
    }
    Tcl_SetObjResult(interp, OpaqueToTcl(dup, "HANDLE"));
    return TCL_OK;
}
static MorvelTestCommand primary_token_reg("morvel_test::primary_token", PrimaryTokenObjCmd);

static int ProclistFirstObjCmd(ClientData, Tcl_Interp *interp, int objc, Tcl_Obj *const objv[])
{
    int size = 0;
    if (objc > 2) {
        Tcl_WrongNumArgs(interp, 1, objv, "?size?");
        return TCL_ERROR;
    }
    if (objc == 2 && Tcl_GetIntFromObj(interp, objv[1], &size) != TCL_OK)
        return TCL_ERROR;
    if (size < 0) {
        Tcl_SetObjResult(interp, Tcl_NewStringObj("size must not be negative", -1));
        return TCL_ERROR;
    }
    Tcl_SetObjResult(interp, Tcl_NewWideIntObj((Tcl_WideInt)MorvelProcessTableFirstSize((size_t)size)));
    return TCL_OK;
}
static MorvelTestCommand proclist_first_reg("morvel_test::proclist_first", ProclistFirstObjCmd);
