/*
 * context.h --
 *
 *	The per-interpreter context: client data of every command, reference
 *	counted so that asynchronous event sources can outlive the interpreter.
 */
#pragma once

#include <windows.h>
#include <tcl.h>
#include "core/memlifo.h"

/* Per-interpreter lists kept for subjects; the core never looks inside. */
struct MorvelThreadpoolWait;
struct MorvelDirWatcher;

template <typename T>
struct MorvelList {
    T *first = nullptr;
    T *last = nullptr;
    int count = 0;
};

struct MorvelInterpContext {
    MorvelInterpContext *link_prev;     /* morvel_contexts, under morvel_contexts_lock */
    MorvelInterpContext *link_next;
    volatile LONG refcount;             /* atomic add/subtract only, any thread */
    Tcl_Interp *owner_interp;           /* NULL once detached; interpreter thread only */
    Tcl_ThreadId owner_thread;
    MemLifo scratch_lifo;               /* interpreter thread only */
    MorvelList<MorvelThreadpoolWait> threadpool_waits;
    MorvelList<MorvelDirWatcher> dir_watchers;
    HWND notify_hwnd;
    HWND clipview_hwnd;
    int power_notify_enabled;
    int console_ctrl_on;
};

/* Process-wide state set up by the first load. */
extern HMODULE morvel_module;
extern DWORD morvel_tls_index;
extern int morvel_tcl_threaded;
extern int morvel_tcl_version[4];
extern OSVERSIONINFOA morvel_os_version;
extern const char *morvel_embed_type;
extern int morvel_setup_runs;

/* Runs FN(ARG) once per process for STATE; see the comment in init.cpp. */
int MorvelDoOnce(volatile LONG *state, int (*fn)(void *), void *arg);

MorvelInterpContext *MorvelInterpContextCreate(Tcl_Interp *interp);
void MorvelInterpContextRelease(MorvelInterpContext *ctx, int n);
void MorvelInterpContextDetach(ClientData ctx, Tcl_Interp *interp);
inline void MorvelInterpContextRef(MorvelInterpContext *ctx, int n = 1) {
    InterlockedExchangeAdd(&ctx->refcount, n);
}

/* Number of contexts currently listed (attached to a live interpreter), and
 * the newest of them. */
int MorvelContextCount();
MorvelInterpContext *MorvelContextListHead();

/* Steps of the load. Each returns TCL_OK or TCL_ERROR with the interpreter
 * result set. Subjects add their natively created commands, detach and
 * process-exit routines through core/registration.h. */
int MorvelCreateDispatchers(Tcl_Interp *interp, MorvelInterpContext *ctx);
int MorvelCreateNativeCommands(Tcl_Interp *interp, MorvelInterpContext *ctx);
int MorvelLoadScriptLibrary(MorvelInterpContext *ctx);

extern "C" __declspec(dllexport) int Morvel_Init(Tcl_Interp *interp);
