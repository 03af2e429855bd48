/*
 * handle_wait.h --
 *
 *	Handle waits: thread-pool waits on a Windows handle whose firings are
 *	delivered to the interpreter that registered them. Each wait has a
 *	process-wide unique id (core/unique_id.h) and is listed in its
 *	context's threadpool_waits until it is unregistered, by the script or
 *	when the interpreter is deleted.
 */
#pragma once

#include "core/morvel.h"

/* Called in the interpreter thread each time the wait fires. */
typedef void (*MorvelWaitFireFn)(MorvelInterpContext *ctx, unsigned long long id, HANDLE handle,
                                 int timed_out);
/* Called once at unregistration, while the handle is still recorded. */
typedef void (*MorvelWaitRemoveFn)(MorvelInterpContext *ctx, unsigned long long id,
                                   HANDLE handle);

/* A registered wait. Used only in the interpreter thread, except that the
 * thread-pool callback reads ctx and id while the wait is registered. */
struct MorvelThreadpoolWait {
    HANDLE handle;                 /* INVALID_HANDLE_VALUE after unregistration */
    HANDLE wait_handle;            /* INVALID_HANDLE_VALUE when not registered */
    MorvelInterpContext *ctx;      /* owning context while linked */
    MorvelThreadpoolWait *prev;
    MorvelThreadpoolWait *next;
    MorvelWaitFireFn on_fire;
    MorvelWaitRemoveFn on_remove;  /* may be NULL */
    unsigned long long id;
    LONG refcount;                 /* the registration and the list link */
    /* 1 while a record of that status (0 signalled, 1 timed out) is queued
     * and not yet delivered: set by the pool thread, cleared at delivery. */
    volatile LONG queued[2];
};

/* Registers a wait on HANDLE for CTX (TIMEOUT in ms, INFINITE allowed;
 * of FLAGS only WT_EXECUTEONLYONCE is honoured). Returns TCL_OK with the
 * id in *ID, or TCL_ERROR with extension error 11 in CTX's interpreter.
 * Interpreter thread. */
int MorvelRegisterWait(MorvelInterpContext *ctx, HANDLE handle, DWORD timeout, DWORD flags,
                       MorvelWaitFireFn on_fire, MorvelWaitRemoveFn on_remove,
                       unsigned long long *id);

/* Unregisters the wait with ID in CTX, waiting for a callback in progress
 * to finish; an unknown id is ignored. Interpreter thread. */
void MorvelUnregisterWait(MorvelInterpContext *ctx, unsigned long long id);

/* Unregisters every wait of CTX; run while the context is detached. */
void MorvelUnregisterAllWaits(MorvelInterpContext *ctx);

/* morvel::Morvel_RegisterWaitOnHandle: a wait whose firings evaluate
 * morvel::_wait_handler ID HANDLE signalled|timeout. Sets the id as the
 * result. */
int MorvelScriptWaitRegister(Tcl_Interp *interp, MorvelInterpContext *ctx, HANDLE handle,
                             DWORD timeout, DWORD flags);
