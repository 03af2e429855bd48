/*
 * console_ctrl.cpp --
 *
 *	The process console control handler (see console_ctrl.h). Windows
 *	calls the handler routine on a thread of its own; it queues a
 *	synchronous callback record to the owning interpreter and waits at
 *	most 100 ms for the script's answer.
 *
 *	console_ctx, the interpreter context receiving console events, holds a
 *	context reference while set. It changes only by compare-and-exchange;
 *	console_lock is held, briefly, wherever it is cleared and by the
 *	handler routine while it reads it and takes its own reference, so the
 *	routine never touches a context that a concurrent Stop is releasing.
 *
 *	The routine is added to the process's handlers by the first Start and
 *	stays there; Stop only gives up console_ctx, after which the routine
 *	answers "not handled" as if it were absent. Windows holds its handler
 *	list lock while a handler runs, and our routine runs for as long as the
 *	interpreter thread takes to answer, so removing the routine from that
 *	thread (a handler script that stops the notifier, or a Stop that races
 *	an event) would block until the routine gave up, and the event would
 *	go unhandled whatever the script answered. routine_installed is set
 *	once, by the Start that holds console_ctx.
 */
#include "events/console_ctrl.h"
#include "events/callback.h"

namespace {

MorvelInterpContext *volatile console_ctx;
SRWLOCK console_lock = SRWLOCK_INIT;
volatile LONG routine_installed;

const DWORD kAnswerTimeoutMs = 100;

const char *EventName(unsigned long long type)
{
    switch (type) {
    case CTRL_C_EVENT: return "ctrl-c";
    case CTRL_BREAK_EVENT: return "ctrl-break";
    case CTRL_CLOSE_EVENT: return "close";
    case CTRL_LOGOFF_EVENT: return "logoff";
    case CTRL_SHUTDOWN_EVENT: return "shutdown";
    }
    return nullptr;
}

int DeliverConsoleEvent(MorvelCallbackRecord *record)
{
    const char *name = EventName(record->event_words[1]);
    if (name == nullptr)
        return ERROR_INVALID_PARAMETER;
    Tcl_Obj *objv[2] = {Tcl_NewStringObj("morvel::_console_ctrl_handler", -1),
                        Tcl_NewStringObj(name, -1)};
    return MorvelCallbackEvalHandler(record, 2, objv, RK_BOOLEAN);
}

BOOL WINAPI ConsoleHandlerRoutine(DWORD ctrl_type)
{
    AcquireSRWLockShared(&console_lock);
    MorvelInterpContext *ctx = console_ctx;
    if (ctx)
        MorvelInterpContextRef(ctx, 1);
    ReleaseSRWLockShared(&console_lock);
    if (ctx == nullptr)
        return FALSE;

    BOOL handled = FALSE;
    MorvelCallbackRecord *record =
        MorvelCallbackAlloc(ctx, DeliverConsoleEvent, sizeof(MorvelCallbackRecord));
    record->event_words[1] = ctrl_type;
    MorvelCallbackRecord *answered;
    DWORD status = MorvelCallbackQueue(ctx, record, kAnswerTimeoutMs, &answered);
    if (answered) {
        if (status == 0 && answered->answer.kind == RK_BOOLEAN)
            handled = answered->answer.payload.as_int != 0;
        MorvelCallbackRelease(answered, 1);
    }
    MorvelInterpContextRelease(ctx, 1);
    return handled;
}

/* Clears console_ctx if it is CTX; returns whether it was. */
bool TakeOwnership(MorvelInterpContext *ctx)
{
    AcquireSRWLockExclusive(&console_lock);
    bool mine = InterlockedCompareExchangePointer((PVOID volatile *)&console_ctx, nullptr, ctx) ==
                ctx;
    ReleaseSRWLockExclusive(&console_lock);
    return mine;
}

} // namespace

int MorvelConsoleNotifierStart(Tcl_Interp *interp, MorvelInterpContext *ctx)
{
    if (!morvel_tcl_threaded) {
        Tcl_SetObjResult(interp,
                         Tcl_NewStringObj("This command requires a threaded build of Tcl.", -1));
        return TCL_ERROR;
    }
    if (InterlockedCompareExchangePointer((PVOID volatile *)&console_ctx, ctx, nullptr) !=
        nullptr) {
        Tcl_SetObjResult(interp, Tcl_NewStringObj("Console control handler is already set.", -1));
        return TCL_ERROR;
    }
    /* The reference is console_ctx's, so it is taken before the handler
     * can run. */
    MorvelInterpContextRef(ctx, 1);
    if (!routine_installed) {
        if (!SetConsoleCtrlHandler(ConsoleHandlerRoutine, TRUE)) {
            DWORD err = GetLastError();
            TakeOwnership(ctx);
            MorvelInterpContextRelease(ctx, 1);
            SetLastError(err);
            return RaiseLastWindowsError(interp);
        }
        InterlockedExchange(&routine_installed, 1);
    }
    ctx->console_ctrl_on = 1;
    Tcl_ResetResult(interp);
    return TCL_OK;
}

int MorvelConsoleNotifierStop(Tcl_Interp *interp, MorvelInterpContext *ctx)
{
    if (!TakeOwnership(ctx)) {
        Tcl_SetObjResult(interp,
                         Tcl_NewStringObj("Console control handler not set by this interpreter.", -1));
        return TCL_ERROR;
    }
    ctx->console_ctrl_on = 0;
    MorvelInterpContextRelease(ctx, 1);
    Tcl_ResetResult(interp);
    return TCL_OK;
}

void MorvelConsoleNotifierDetach(MorvelInterpContext *ctx)
{
    if (!ctx->console_ctrl_on || !TakeOwnership(ctx))
        return;
    ctx->console_ctrl_on = 0;
    MorvelInterpContextRelease(ctx, 1);
}
