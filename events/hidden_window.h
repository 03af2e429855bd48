/*
 * hidden_window.h --
 *
 *	Hidden windows of class "MorvelHiddenWindow": one window class whose
 *	procedure forwards every message to a per-window handler, the
 *	interpreter's notification window (hot keys, power broadcasts) and the
 *	clipboard viewer window.
 *
 *	A window keeps three pointer slots: the interpreter context (one
 *	context reference, dropped when the window is destroyed), the handler
 *	and the handler's user data. Windows are created and destroyed in the
 *	thread whose message loop serves them; the interpreter's windows are
 *	destroyed when its context is detached.
 */
#pragma once

#include "core/morvel.h"

/* Per-window handler: called for every message once the slots are set,
 * including WM_DESTROY (whose result is ignored; the context reference is
 * dropped after it returns). CTX is NULL for windows made without one. */
typedef LRESULT (*MorvelHiddenWindowHandler)(MorvelInterpContext *ctx, void *user_data, HWND hwnd,
                                             UINT message, WPARAM wparam, LPARAM lparam);

/* Creates a hidden top-level window in the calling thread with HANDLER and
 * USER_DATA, taking a reference on CTX (which may be NULL), and posts it
 * WM_USER, the first message its handler sees. Returns 0 and stores the
 * window in *OUT_WINDOW, or 1 after reporting the Windows error in CTX's
 * interpreter when called in that interpreter's thread. A detached CTX is
 * refused (1, nothing reported): its windows could never be destroyed. */
int MorvelSpawnHiddenWindow(MorvelInterpContext *ctx, MorvelHiddenWindowHandler handler,
                            void *user_data, HWND *out_window);

/* The notification window of CTX, created on first use; NULL with the
 * error reported in the interpreter on failure. Interpreter thread. */
HWND MorvelEnsureNotifyWindow(MorvelInterpContext *ctx);

/* The commands. Each returns TCL_OK with an empty result, or TCL_ERROR
 * with the Windows error in INTERP. Interpreter thread. */
int MorvelHotKeyRegister(Tcl_Interp *interp, MorvelInterpContext *ctx, int id, UINT modifiers,
                         UINT vk);
int MorvelHotKeyUnregister(Tcl_Interp *interp, MorvelInterpContext *ctx, int id);
/* Starting while monitoring is on keeps the running monitor. */
int MorvelClipboardMonitorStart(Tcl_Interp *interp, MorvelInterpContext *ctx);
int MorvelClipboardMonitorStop(Tcl_Interp *interp, MorvelInterpContext *ctx);
int MorvelPowerNotifyStart(Tcl_Interp *interp, MorvelInterpContext *ctx);
int MorvelPowerNotifyStop(Tcl_Interp *interp, MorvelInterpContext *ctx);

/* Destroys the interpreter's hidden windows; run while its context is
 * detached, in the interpreter thread. */
void MorvelHiddenWindowsDetach(MorvelInterpContext *ctx);
