/*
 * console_ctrl.h --
 *
 *	The process console control handler: one interpreter at a time
 *	receives Ctrl+C, Ctrl+Break, close, logoff and shutdown events in
 *	morvel::_console_ctrl_handler and decides whether they are handled.
 */
#pragma once

#include "core/morvel.h"

/* morvel::Morvel_StartConsoleEventNotifier and ..._StopConsoleEventNotifier.
 * TCL_OK with an empty result, or TCL_ERROR with the message in INTERP.
 * Interpreter thread. */
int MorvelConsoleNotifierStart(Tcl_Interp *interp, MorvelInterpContext *ctx);
int MorvelConsoleNotifierStop(Tcl_Interp *interp, MorvelInterpContext *ctx);

/* Gives up the console events if CTX receives them; run while the context
 * is detached. */
void MorvelConsoleNotifierDetach(MorvelInterpContext *ctx);
