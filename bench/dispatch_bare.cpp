/*
 * dispatch_bare.cpp --
 *
 *	Benchmark-only module (load bench_bare.dll Benchbare): one bare native
 *	command, bench::GetTickCount, that makes the same Windows call as
 *	morvel::GetTickCount without the alias, the dispatcher or the result
 *	record. The baseline of bench/dispatch.tcl.
 */
#include <windows.h>
#include <tcl.h>

static int GetTickCountObjCmd(ClientData, Tcl_Interp *interp, int objc, Tcl_Obj *const objv[])
{
    if (objc != 1) {
        Tcl_WrongNumArgs(interp, 1, objv, "");
        return TCL_ERROR;
    }
    Tcl_SetObjResult(interp, Tcl_NewIntObj((int)GetTickCount()));
    return TCL_OK;
}

extern "C" __declspec(dllexport) int Benchbare_Init(Tcl_Interp *interp)
{
    if (Tcl_InitStubs(interp, "8.5", 0) == nullptr)
        return TCL_ERROR;
    Tcl_CreateObjCommand(interp, "bench::GetTickCount", GetTickCountObjCmd, nullptr, nullptr);
    return TCL_OK;
}

#ifdef MORVEL_BENCH_FLOOR
#include <winsock2.h>
#include <objbase.h>
/* The floor of the first load: a module that does only what the extension's
 * one-time set-up must do at load time (a COM apartment for the loading
 * thread, Winsock 1.1) with the system DLLs that needs. */
extern "C" __declspec(dllexport) int Benchfloor_Init(Tcl_Interp *interp)
{
    if (Tcl_InitStubs(interp, "8.5", 0) == nullptr)
        return TCL_ERROR;
    WSADATA wsa;
    WSAStartup(MAKEWORD(1, 1), &wsa);
    CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED | COINIT_DISABLE_OLE1DDE);
#ifdef MORVEL_BENCH_FLOOR_OLEAUT
    /* The extension also maps the automation library at load (its
     * variant and date functions take floating-point arguments, which
     * delay-load thunks do not keep): one call imports it. */
    SysFreeString(nullptr);
#endif
    return TCL_OK;
}
#endif
