/*
 * callback.cpp --
 *
 *	Callback records and their delivery to the interpreter's thread (see
 *	callback.h).
 *
 *	A threaded Tcl accepts events from any thread through
 *	Tcl_ThreadQueueEvent. A non-threaded Tcl has no locks around its event
 *	queue or its allocator, so there a record raised on another thread is
 *	put on a pending list of our own (guarded by pending_lock) and the
 *	interpreter thread is only woken; an event source in that thread moves
 *	the pending records into its Tcl queue, in arrival order.
 */
#include "events/callback.h"
#include <cstring>

namespace {

/* The Tcl event carrying a record; Tcl frees the block after the event
 * procedure returns 1. */
struct CallbackEvent {
    Tcl_Event header;
    MorvelCallbackRecord *record;
};

/* Records allocated and not yet freed, process-wide; atomic only. */
volatile LONG live_records;

/* Non-threaded Tcl only: records waiting to enter a Tcl queue, oldest
 * first, with the thread each is addressed to. Guarded by pending_lock;
 * the nodes come from the process heap. */
struct PendingNode {
    PendingNode *next;
    MorvelCallbackRecord *record;
    Tcl_ThreadId thread;
};
SRWLOCK pending_lock = SRWLOCK_INIT;
PendingNode *pending_first;
PendingNode *pending_last;

/* Whether this thread's Tcl notifier has the pending-list event source;
 * Tcl thread data, so only the owning thread reads or writes it. */
Tcl_ThreadDataKey source_key;

void FreeRecord(MorvelCallbackRecord *record)
{
    if (record->done_event)
        CloseHandle(record->done_event);
    MorvelClearResult(&record->answer);
    MorvelHeapFree(record);
    InterlockedDecrement(&live_records);
}

Tcl_Event *NewTclEvent(MorvelCallbackRecord *record)
{
    CallbackEvent *ev = (CallbackEvent *)Tcl_Alloc(sizeof(CallbackEvent));
    ev->header.proc = MorvelCallbackEventProc;
    ev->header.nextPtr = nullptr;
    ev->record = record;
    return &ev->header;
}

/* Moves the pending records of the current thread into its Tcl queue. */
void MovePendingRecords()
{
    Tcl_ThreadId self = Tcl_GetCurrentThread();
    PendingNode *mine = nullptr, **tail = &mine;
    AcquireSRWLockExclusive(&pending_lock);
    PendingNode *prev = nullptr;
    for (PendingNode *n = pending_first; n;) {
        PendingNode *next = n->next;
        if (n->thread == self) {
            if (prev)
                prev->next = next;
            else
                pending_first = next;
            if (pending_last == n)
                pending_last = prev;
            n->next = nullptr;
            *tail = n;
            tail = &n->next;
        } else {
            prev = n;
        }
        n = next;
    }
    ReleaseSRWLockExclusive(&pending_lock);
    while (mine) {
        PendingNode *next = mine->next;
        Tcl_QueueEvent(NewTclEvent(mine->record), TCL_QUEUE_TAIL);
        MorvelHeapFree(mine);
        mine = next;
    }
}

bool HavePendingRecords()
{
    AcquireSRWLockShared(&pending_lock);
    bool any = pending_first != nullptr;
    ReleaseSRWLockShared(&pending_lock);
    return any;
}

void PendingSetupProc(ClientData, int flags)
{
    if ((flags & (TCL_WINDOW_EVENTS | TCL_FILE_EVENTS)) && HavePendingRecords()) {
        Tcl_Time none = {0, 0};
        Tcl_SetMaxBlockTime(&none);
    }
}

void PendingCheckProc(ClientData, int flags)
{
    if (flags & (TCL_WINDOW_EVENTS | TCL_FILE_EVENTS))
        MovePendingRecords();
}

void PendingSourceExit(ClientData)
{
    Tcl_DeleteEventSource(PendingSetupProc, PendingCheckProc, nullptr);
}

/* Installs the pending-list event source in the current thread once. */
void EnsurePendingSource()
{
    int *installed = (int *)Tcl_GetThreadData(&source_key, sizeof(int));
    if (*installed)
        return;
    *installed = 1;
    Tcl_CreateEventSource(PendingSetupProc, PendingCheckProc, nullptr);
    Tcl_CreateThreadExitHandler(PendingSourceExit, nullptr);
}

void PutPending(MorvelCallbackRecord *record, Tcl_ThreadId thread)
{
    PendingNode *node = (PendingNode *)HeapAllocOrPanic(sizeof(PendingNode));
    node->next = nullptr;
    node->record = record;
    node->thread = thread;
    AcquireSRWLockExclusive(&pending_lock);
    if (pending_last)
        pending_last->next = node;
    else
        pending_first = node;
    pending_last = node;
    ReleaseSRWLockExclusive(&pending_lock);
}

bool InOwnerThread(MorvelInterpContext *ctx)
{
    return Tcl_GetCurrentThread() == ctx->owner_thread;
}

} // namespace

void MorvelCallbackPrepare(MorvelInterpContext *ctx)
{
    if (!morvel_tcl_threaded && InOwnerThread(ctx))
        EnsurePendingSource();
}

MorvelCallbackRecord *MorvelCallbackAlloc(MorvelInterpContext *ctx,
                                          MorvelCallbackDeliverFn deliver, size_t size)
{
    if (size < sizeof(MorvelCallbackRecord)) {
        /* Only the interpreter's own thread may touch the interpreter. */
        if (ctx && ctx->owner_interp && InOwnerThread(ctx))
            RaiseExtensionError(ctx->owner_interp, nullptr, MORVEL_ERROR_BUG);
        return nullptr;
    }
    MorvelCallbackRecord *record = (MorvelCallbackRecord *)HeapAllocOrPanic(size);
    record->ctx = nullptr;
    record->deliver = deliver;
    record->refcount = 0;
    record->done_event = nullptr;
    record->status = 0;
    record->event_words[1] = 0;
    memset(&record->answer, 0, sizeof(record->answer));
    record->answer.kind = RK_NOTHING;
    InterlockedIncrement(&live_records);
    return record;
}

void MorvelCallbackRelease(MorvelCallbackRecord *record, int n)
{
    if (InterlockedExchangeAdd(&record->refcount, -n) <= n)
        FreeRecord(record);
}

DWORD MorvelCallbackQueue(MorvelInterpContext *ctx, MorvelCallbackRecord *record,
                          DWORD timeout_ms, MorvelCallbackRecord **out_record)
{
    if (out_record)
        *out_record = nullptr;
    if (timeout_ms != 0) {
        record->done_event = CreateEventW(nullptr, FALSE, FALSE, nullptr);
        if (record->done_event == nullptr) {
            DWORD err = GetLastError();
            FreeRecord(record);
            return err;
        }
    }

    InterlockedExchangeAdd(&record->refcount, timeout_ms != 0 ? 2 : 1);
    record->ctx = ctx;
    MorvelInterpContextRef(ctx, 1);

    /* Once queued, an asynchronous record may be delivered, and the context
     * reference it carried dropped, before the alert: take the thread first. */
    Tcl_ThreadId thread = ctx->owner_thread;
    if (morvel_tcl_threaded) {
        Tcl_ThreadQueueEvent(thread, NewTclEvent(record), TCL_QUEUE_TAIL);
    } else if (InOwnerThread(ctx)) {
        EnsurePendingSource();
        MovePendingRecords();
        Tcl_QueueEvent(NewTclEvent(record), TCL_QUEUE_TAIL);
    } else {
        PutPending(record, thread);
    }
    Tcl_ThreadAlert(thread);

    if (timeout_ms == 0)
        return 0;

    DWORD wait = WaitForSingleObject(record->done_event, timeout_ms);
    if (wait == WAIT_FAILED) {
        DWORD err = GetLastError();
        MorvelCallbackRelease(record, 1);
        return err;
    }
    if (wait != WAIT_OBJECT_0) {
        MorvelCallbackRelease(record, 1);
        return wait;
    }
    DWORD status = record->status;
    if (out_record)
        *out_record = record;
    else
        MorvelCallbackRelease(record, 1);
    return status;
}

int MorvelCallbackEventProc(Tcl_Event *event, int flags)
{
    if (!(flags & (TCL_WINDOW_EVENTS | TCL_FILE_EVENTS)))
        return 0;
    MorvelCallbackRecord *record = ((CallbackEvent *)event)->record;

    if (record->deliver(record) != 0) {
        record->status = ERROR_BAD_ARGUMENTS;
        MorvelClearResult(&record->answer);
    }
    MorvelInterpContext *ctx = record->ctx;
    record->ctx = nullptr;
    if (record->done_event)
        SetEvent(record->done_event);
    MorvelInterpContextRelease(ctx, 1);
    MorvelCallbackRelease(record, 1);
    return 1;
}

int MorvelCallbackEvalHandler(MorvelCallbackRecord *record, int objc, Tcl_Obj *const objv[],
                              MorvelResultType wanted_kind)
{
    for (int i = 0; i < objc; i++)
        Tcl_IncrRefCount(objv[i]);

    int rc = 0;
    MorvelInterpContext *ctx = record->ctx;
    Tcl_Interp *interp = ctx ? ctx->owner_interp : nullptr;
    if (interp == nullptr || Tcl_InterpDeleted(interp)) {
        record->status = ERROR_DS_NO_SUCH_OBJECT;
        MorvelClearResult(&record->answer);
    } else {
        MorvelInterpContextRef(ctx, 1);
        Tcl_Preserve(interp);
        int code = Tcl_EvalObjv(interp, objc, objv, TCL_EVAL_GLOBAL | TCL_EVAL_DIRECT);
        MorvelClearResult(&record->answer);
        Tcl_Obj *result = Tcl_GetObjResult(interp);
        if (code != TCL_OK) {
            record->status = ERROR_FUNCTION_FAILED;
            int len;
            record->answer.payload.as_ptr = HeapCopyObjNarrowString(result, &len);
            record->answer.payload.length = len;
            record->answer.kind = RK_NARROW_TEXT_FREED;
        } else {
            record->status = 0;
            switch (wanted_kind) {
            case RK_NOTHING:
                break;
            case RK_BOOLEAN:
            case RK_INT32: {
                int ok;
                if (wanted_kind == RK_BOOLEAN) {
                    int b;
                    ok = Tcl_GetBooleanFromObj(nullptr, result, &b) == TCL_OK;
                    record->answer.payload.as_int = b;
                } else {
                    long l;
                    ok = Tcl_GetLongFromObj(nullptr, result, &l) == TCL_OK;
                    record->answer.payload.as_int = (int)l;
                }
                if (ok)
                    record->answer.kind = wanted_kind;
                else
                    rc = 1;
                break;
            }
            case RK_NARROW_TEXT_FREED: {
                int len;
                record->answer.payload.as_ptr = HeapCopyObjNarrowString(result, &len);
                record->answer.payload.length = len;
                record->answer.kind = RK_NARROW_TEXT_FREED;
                break;
            }
            case RK_WIDE_TEXT_FREED: {
                int len;
                record->answer.payload.as_ptr = HeapCopyWideString(result, &len);
                record->answer.payload.length = len;
                record->answer.kind = RK_WIDE_TEXT_FREED;
                break;
            }
            default:
                record->status = ERROR_INVALID_PARAMETER;
                rc = 1;
                break;
            }
        }
        Tcl_ResetResult(interp);
        Tcl_Release(interp);
        MorvelInterpContextRelease(ctx, 1);
    }

    for (int i = 0; i < objc; i++)
        Tcl_DecrRefCount(objv[i]);
    return rc;
}

long MorvelCallbackLiveCount()
{
    return InterlockedCompareExchange(&live_records, 0, 0);
}
