/*
 * test_hooks.cpp --
 *
 *	Test-only commands, compiled into the test modules and never into the
 *	shipped one. The test modules' entry point Morveltest_Init loads the
 *	extension and then adds the commands registered in tests/hooks/.
 */
#include "tests/hooks/hooks.h"
#include <cstdint>
#include <psapi.h>

/* morvel_test::contexts: number of listed interpreter contexts. */
static int ContextsObjCmd(ClientData, Tcl_Interp *interp, int objc, Tcl_Obj *const objv[])
{
    if (objc != 1) {
        Tcl_WrongNumArgs(interp, 1, objv, "");
        return TCL_ERROR;
    }
    Tcl_SetObjResult(interp, Tcl_NewIntObj(MorvelContextCount()));
    return TCL_OK;
}
static MorvelTestCommand contexts_reg("morvel_test::contexts", ContextsObjCmd);

/* morvel_test::head_is_mine: whether this interpreter's context is at the
 * head of the context list. */
static int HeadIsMineObjCmd(ClientData cd, Tcl_Interp *interp, int, Tcl_Obj *const[])
{
    Tcl_SetObjResult(interp,
                     Tcl_NewBooleanObj(MorvelContextListHead() == (MorvelInterpContext *)cd));
    return TCL_OK;
}
static MorvelTestCommand head_reg("morvel_test::head_is_mine", HeadIsMineObjCmd);

/* morvel_test::setup_runs: how often the one-time setup has run. */
static int SetupRunsObjCmd(ClientData, Tcl_Interp *interp, int, Tcl_Obj *const[])
{
    Tcl_SetObjResult(interp, Tcl_NewIntObj(morvel_setup_runs));
    return TCL_OK;
}
static MorvelTestCommand setup_reg("morvel_test::setup_runs", SetupRunsObjCmd);

/* morvel_test::load_script_library: runs the script-library loader again
 * and leaves its verdict as the command's. */
static int LoadScriptLibraryObjCmd(ClientData cd, Tcl_Interp *, int, Tcl_Obj *const[])
{
    return MorvelLoadScriptLibrary((MorvelInterpContext *)cd);
}
static MorvelTestCommand lsl_reg("morvel_test::load_script_library", LoadScriptLibraryObjCmd);

extern "C" __declspec(dllexport) int Morveltest_Init(Tcl_Interp *interp)
{
    if (Morvel_Init(interp) != TCL_OK)
        return TCL_ERROR;
    MorvelInterpContext *ctx = MorvelContextListHead();
    /* Two hook files registering one name would silently replace each
     * other's command: refuse the load instead. */
    for (MorvelTestCommand *c = MorvelTestCommand::Head(); c; c = c->next) {
        Tcl_Obj *name = Tcl_ObjPrintf("::%s", c->name);   /* the load may run in a namespace */
        Tcl_IncrRefCount(name);
        if (Tcl_FindCommand(interp, Tcl_GetString(name), nullptr, TCL_GLOBAL_ONLY)) {
            Tcl_SetObjResult(interp, Tcl_ObjPrintf("test command %s registered twice", c->name));
            Tcl_DecrRefCount(name);
            return TCL_ERROR;
        }
        Tcl_CreateObjCommand(interp, Tcl_GetString(name), c->proc, ctx, nullptr);
        Tcl_DecrRefCount(name);
    }
    return TCL_OK;
}

/* morvel_test::crash: faults on purpose, to show that a crashing test
 * process ends promptly with a failure status instead of hanging. */
static int CrashObjCmd(ClientData, Tcl_Interp *, int, Tcl_Obj *const[])
{
    *(volatile int *)(uintptr_t)0x10 = 1;
    return TCL_OK;
}
static MorvelTestCommand crash_reg("morvel_test::crash", CrashObjCmd);

/* morvel_test::private_bytes: the process's committed private memory. */
static int PrivateBytesObjCmd(ClientData, Tcl_Interp *interp, int, Tcl_Obj *const[])
{
    PROCESS_MEMORY_COUNTERS_EX counters = {};
    counters.cb = sizeof(counters);
    if (!GetProcessMemoryInfo(GetCurrentProcess(), (PROCESS_MEMORY_COUNTERS *)&counters,
                              sizeof(counters)))
        return RaiseLastWindowsError(interp);
    Tcl_SetObjResult(interp, Tcl_NewWideIntObj((Tcl_WideInt)counters.PrivateUsage));
    return TCL_OK;
}
static MorvelTestCommand private_bytes_reg("morvel_test::private_bytes", PrivateBytesObjCmd);
