/*
 * thread_hooks.cpp --
 *
 *	Test-only commands for more than one Tcl thread: run a script in a new
 *	thread with its own interpreter and join it, and move a channel from
 *	one thread to another the way Tcl's thread extension transfers one
 *	(cut in the giving thread, splice in the taking one). Also the
 *	named pipe records' live count and a forced failure of their waits.
 */
#include "tests/hooks/hooks.h"
#include "events/named_pipe.h"
#include <cstring>

namespace {

/* One thread run: the script in, the completion code and result out. */
struct ThreadRun {
    Tcl_ThreadId id;
    char *script;
    int code;
    char *result;
};

Tcl_ThreadCreateType RunThread(ClientData cd)
{
    ThreadRun *run = (ThreadRun *)cd;
    Tcl_Interp *interp = Tcl_CreateInterp();
    run->code = Tcl_EvalEx(interp, run->script, -1, TCL_EVAL_GLOBAL);
    const char *res = Tcl_GetStringResult(interp);
    if (run->code == TCL_ERROR) {
        const char *info = Tcl_GetVar(interp, "errorInfo", TCL_GLOBAL_ONLY);
        if (info)
            res = info;
    }
    size_t n = strlen(res);
    run->result = (char *)HeapAllocOrPanic(n + 1);
    memcpy(run->result, res, n + 1);
    Tcl_DeleteInterp(interp);
    Tcl_ExitThread(0);
    TCL_THREAD_CREATE_RETURN;
}

/* morvel_test::thread_run SCRIPT: a token for thread_join. */
int ThreadRunObjCmd(ClientData, Tcl_Interp *interp, int objc, Tcl_Obj *const objv[])
{
    if (objc != 2) {
        Tcl_WrongNumArgs(interp, 1, objv, "script");
        return TCL_ERROR;
    }
    int len;
    const char *script = Tcl_GetStringFromObj(objv[1], &len);
    ThreadRun *run = (ThreadRun *)HeapAllocZeroedOrPanic(sizeof(ThreadRun));
    run->script = (char *)HeapAllocOrPanic((size_t)len + 1);
    memcpy(run->script, script, (size_t)len + 1);
    if (Tcl_CreateThread(&run->id, RunThread, run, TCL_THREAD_STACK_DEFAULT,
                         TCL_THREAD_JOINABLE) != TCL_OK) {
        MorvelHeapFree(run->script);
        MorvelHeapFree(run);
        Tcl_SetObjResult(interp, Tcl_NewStringObj("cannot create thread", -1));
        return TCL_ERROR;
    }
    Tcl_SetObjResult(interp, Tcl_NewWideIntObj((Tcl_WideInt)(ULONG_PTR)run));
    return TCL_OK;
}
MorvelTestCommand run_reg("morvel_test::thread_run", ThreadRunObjCmd);

/* morvel_test::thread_join TOKEN: {code result} of the thread's script. */
int ThreadJoinObjCmd(ClientData, Tcl_Interp *interp, int objc, Tcl_Obj *const objv[])
{
    Tcl_WideInt token;
    if (objc != 2 || Tcl_GetWideIntFromObj(interp, objv[1], &token) != TCL_OK)
        return TCL_ERROR;
    ThreadRun *run = (ThreadRun *)(ULONG_PTR)token;
    int state;
    Tcl_JoinThread(run->id, &state);
    Tcl_Obj *out[2] = {Tcl_NewIntObj(run->code), Tcl_NewStringObj(run->result, -1)};
    Tcl_SetObjResult(interp, Tcl_NewListObj(2, out));
    MorvelHeapFree(run->result);
    MorvelHeapFree(run->script);
    MorvelHeapFree(run);
    return TCL_OK;
}
MorvelTestCommand join_reg("morvel_test::thread_join", ThreadJoinObjCmd);

/* morvel_test::chan_cut CHANNEL: detaches the channel from this thread;
 * returns a token for chan_splice. */
int ChanCutObjCmd(ClientData, Tcl_Interp *interp, int objc, Tcl_Obj *const objv[])
{
    if (objc != 2)
        return TCL_ERROR;
    Tcl_Channel chan = Tcl_GetChannel(interp, Tcl_GetString(objv[1]), nullptr);
    if (chan == nullptr)
        return TCL_ERROR;
    Tcl_RegisterChannel(nullptr, chan);
    Tcl_UnregisterChannel(interp, chan);
    Tcl_ClearChannelHandlers(chan);
    Tcl_CutChannel(chan);
    Tcl_SetObjResult(interp, Tcl_NewWideIntObj((Tcl_WideInt)(ULONG_PTR)chan));
    return TCL_OK;
}
MorvelTestCommand cut_reg("morvel_test::chan_cut", ChanCutObjCmd);

/* morvel_test::chan_splice TOKEN: attaches the channel to this thread and
 * interpreter; returns its name. */
int ChanSpliceObjCmd(ClientData, Tcl_Interp *interp, int objc, Tcl_Obj *const objv[])
{
    Tcl_WideInt token;
    if (objc != 2 || Tcl_GetWideIntFromObj(interp, objv[1], &token) != TCL_OK)
        return TCL_ERROR;
    Tcl_Channel chan = (Tcl_Channel)(ULONG_PTR)token;
    Tcl_SpliceChannel(chan);
    Tcl_RegisterChannel(interp, chan);
    Tcl_UnregisterChannel(nullptr, chan);
    Tcl_SetObjResult(interp, Tcl_NewStringObj(Tcl_GetChannelName(chan), -1));
    return TCL_OK;
}
MorvelTestCommand splice_reg("morvel_test::chan_splice", ChanSpliceObjCmd);

/* morvel_test::npipe_live */
int NpipeLiveObjCmd(ClientData, Tcl_Interp *interp, int, Tcl_Obj *const[])
{
    Tcl_SetObjResult(interp, Tcl_NewWideIntObj(MorvelNamedPipeLiveCount()));
    return TCL_OK;
}
MorvelTestCommand nplive_reg("morvel_test::npipe_live", NpipeLiveObjCmd);

/* morvel_test::npipe_fail_waits COUNT */
int NpipeFailWaitsObjCmd(ClientData, Tcl_Interp *interp, int objc, Tcl_Obj *const objv[])
{
    if (objc != 2 || Tcl_GetIntFromObj(interp, objv[1], &morvel_npipe_fail_waits) != TCL_OK)
        return TCL_ERROR;
    return TCL_OK;
}
MorvelTestCommand npfail_reg("morvel_test::npipe_fail_waits", NpipeFailWaitsObjCmd);

} // namespace

#include "events/resolve.h"
namespace {
/* morvel_test::resolve_live */
int ResolveLiveObjCmd(ClientData, Tcl_Interp *interp, int, Tcl_Obj *const[])
{
    Tcl_SetObjResult(interp, Tcl_NewWideIntObj(MorvelResolveLiveCount()));
    return TCL_OK;
}
MorvelTestCommand rlive_reg("morvel_test::resolve_live", ResolveLiveObjCmd);
} // namespace

#include "core/unique_id.h"
namespace {
/* morvel_test::resolve_bump_ids FLOOR: raises the unique id counter. */
int BumpIdsObjCmd(ClientData, Tcl_Interp *interp, int objc, Tcl_Obj *const objv[])
{
    Tcl_WideInt floor;
    if (objc != 2 || Tcl_GetWideIntFromObj(interp, objv[1], &floor) != TCL_OK)
        return TCL_ERROR;
    MorvelRaiseIdCounter((unsigned long long)floor);
    return TCL_OK;
}
MorvelTestCommand bump_reg("morvel_test::resolve_bump_ids", BumpIdsObjCmd);
} // namespace
