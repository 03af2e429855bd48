/*
 * system_hooks.cpp --
 *
 *	Test-only commands for the process and system tests:
 *	  morvel_test::primary_token     a primary token duplicated from this
 *	                                 process's own, as a "HANDLE" value
 *	                                 (the caller closes it)
 */
#include "tests/hooks/hooks.h"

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
