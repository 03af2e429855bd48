/*
 * handle_wait.cpp --
 *
 *	Handle waits registered with the Windows thread pool (see
 *	handle_wait.h). The pool callback only queues a callback record that
 *	names the wait by id; the interpreter thread looks the id up at
 *	delivery, so a record still in flight after its wait was unregistered
 *	finds nothing and runs nothing. Unregistration waits for a callback in
 *	progress to finish (UnregisterWaitEx with INVALID_HANDLE_VALUE), after
 *	which no pool thread can touch the wait and it may be freed. A wait has
 *	at most one undelivered record per status.
 */
#include "events/handle_wait.h"
#include "events/callback.h"
#include "core/convert.h"
#include "core/unique_id.h"

namespace {

void Link(MorvelInterpContext *ctx, MorvelThreadpoolWait *wait)
{
    MorvelList<MorvelThreadpoolWait> &list = ctx->threadpool_waits;
    wait->prev = nullptr;
    wait->next = list.first;
    if (list.first)
        list.first->prev = wait;
    else
        list.last = wait;
    list.first = wait;
    list.count++;
    wait->ctx = ctx;
    MorvelInterpContextRef(ctx, 1);
}

void Unlink(MorvelThreadpoolWait *wait)
{
    MorvelInterpContext *ctx = wait->ctx;
    MorvelList<MorvelThreadpoolWait> &list = ctx->threadpool_waits;
    if (wait->prev)
        wait->prev->next = wait->next;
    else
        list.first = wait->next;
    if (wait->next)
        wait->next->prev = wait->prev;
    else
        list.last = wait->prev;
    list.count--;
    wait->prev = wait->next = nullptr;
    wait->ctx = nullptr;
    MorvelInterpContextRelease(ctx, 1);
}

void ReleaseWait(MorvelThreadpoolWait *wait)
{
    if (--wait->refcount <= 0)
        MorvelHeapFree(wait);
}

MorvelThreadpoolWait *FindWait(MorvelInterpContext *ctx, unsigned long long id)
{
    for (MorvelThreadpoolWait *w = ctx->threadpool_waits.first; w; w = w->next)
        if (w->id == id)
            return w;
    return nullptr;
}

/* Ends WAIT: stops the pool wait, tells its owner, unlinks it. */
void Unregister(MorvelThreadpoolWait *wait)
{
    if (wait->wait_handle != INVALID_HANDLE_VALUE) {
        UnregisterWaitEx(wait->wait_handle, INVALID_HANDLE_VALUE);
        wait->wait_handle = INVALID_HANDLE_VALUE;
        ReleaseWait(wait);
    }
    if (wait->on_remove && wait->handle != INVALID_HANDLE_VALUE)
        wait->on_remove(wait->ctx, wait->id, wait->handle);
    wait->handle = INVALID_HANDLE_VALUE;
    if (wait->ctx) {
        Unlink(wait);
        ReleaseWait(wait);
    }
}

int DeliverWait(MorvelCallbackRecord *record)
{
    MorvelClearResult(&record->answer);
    MorvelInterpContext *ctx = record->ctx;
    if (ctx->owner_interp == nullptr || Tcl_InterpDeleted(ctx->owner_interp))
        return 1;
    MorvelThreadpoolWait *wait = FindWait(ctx, record->event_words[1]);
    if (wait == nullptr)
        return 0;
    /* From here a new firing of this status queues a record again, also
     * one that happens while the handler runs. */
    InterlockedExchange(&wait->queued[record->event_words[2] ? 1 : 0], 0);
    /* on_fire may unregister the wait: it gets copies, never the record. */
    wait->on_fire(ctx, wait->id, wait->handle, (int)record->event_words[2]);
    return 0;
}

/* Thread-pool thread: ctx and id stay valid while the wait is registered,
 * and unregistration waits for this callback to return. A repeating wait
 * on a handle that stays signalled fires as fast as the pool can call it,
 * far faster than the interpreter delivers: while a record of the same
 * status is still queued, another would tell the handler nothing new, so
 * none is queued. */
VOID CALLBACK WaitCallback(PVOID param, BOOLEAN timed_out)
{
    MorvelThreadpoolWait *wait = (MorvelThreadpoolWait *)param;
    if (InterlockedCompareExchange(&wait->queued[timed_out ? 1 : 0], 1, 0) != 0)
        return;
    MorvelCallbackRecord *record =
        MorvelCallbackAlloc(wait->ctx, DeliverWait, sizeof(MorvelCallbackRecord));
    record->event_words[1] = wait->id;
    record->event_words[2] = timed_out ? 1 : 0;
    MorvelCallbackQueue(wait->ctx, record, 0, nullptr);
}

void ScriptWaitFired(MorvelInterpContext *ctx, unsigned long long id, HANDLE handle,
                     int timed_out)
{
    Tcl_Interp *interp = ctx->owner_interp;
    Tcl_Obj *objv[4] = {
        Tcl_NewStringObj("morvel::_wait_handler", -1),
        Tcl_NewWideIntObj((Tcl_WideInt)id),
        OpaqueToTcl(handle, "HANDLE"),
        Tcl_NewStringObj(timed_out ? "timeout" : "signalled", -1),
    };
    for (Tcl_Obj *obj : objv)
        Tcl_IncrRefCount(obj);
    Tcl_Preserve(interp);
    Tcl_EvalObjv(interp, 4, objv, TCL_EVAL_GLOBAL | TCL_EVAL_DIRECT);
    Tcl_Release(interp);
    for (Tcl_Obj *obj : objv)
        Tcl_DecrRefCount(obj);
}

} // namespace

int MorvelRegisterWait(MorvelInterpContext *ctx, HANDLE handle, DWORD timeout, DWORD flags,
                       MorvelWaitFireFn on_fire, MorvelWaitRemoveFn on_remove,
                       unsigned long long *id)
{
    MorvelCallbackPrepare(ctx);
    MorvelThreadpoolWait *wait =
        (MorvelThreadpoolWait *)HeapAllocZeroedOrPanic(sizeof(MorvelThreadpoolWait));
    wait->handle = handle;
    wait->wait_handle = INVALID_HANDLE_VALUE;
    wait->id = MorvelNewId();
    wait->on_fire = on_fire;
    wait->on_remove = on_remove;
    Link(ctx, wait);
    wait->refcount = 2;

    HANDLE wait_handle;
    if (!RegisterWaitForSingleObject(&wait_handle, handle, WaitCallback, wait, timeout,
                                     flags & WT_EXECUTEONLYONCE)) {
        ReleaseWait(wait);
        Unregister(wait);
        return RaiseExtensionError(ctx->owner_interp, nullptr, MORVEL_ERROR_WAIT);
    }
    /* The callback reads only ctx and id, both set above. */
    wait->wait_handle = wait_handle;
    *id = wait->id;
    return TCL_OK;
}

void MorvelUnregisterWait(MorvelInterpContext *ctx, unsigned long long id)
{
    MorvelThreadpoolWait *wait = FindWait(ctx, id);
    if (wait)
        Unregister(wait);
}

void MorvelUnregisterAllWaits(MorvelInterpContext *ctx)
{
    while (ctx->threadpool_waits.first)
        Unregister(ctx->threadpool_waits.first);
}

int MorvelScriptWaitRegister(Tcl_Interp *interp, MorvelInterpContext *ctx, HANDLE handle,
                             DWORD timeout, DWORD flags)
{
    unsigned long long id;
    if (MorvelRegisterWait(ctx, handle, timeout, flags, ScriptWaitFired, nullptr, &id) != TCL_OK)
        return TCL_ERROR;
    Tcl_SetObjResult(interp, Tcl_NewWideIntObj((Tcl_WideInt)id));
    return TCL_OK;
}
