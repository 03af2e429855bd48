/*
 * internal.h --
 *
 *	Error helpers shared by the security converters and commands.
 */
#pragma once

#include "core/morvel.h"

/* Resets the result and reports Windows error CODE (0 becomes
 * ERROR_INVALID_PARAMETER). Returns TCL_ERROR; INTERP may be NULL. */
int SecurityWindowsError(Tcl_Interp *interp, DWORD code);
/* Reports a malformed value: MESSAGE as the result, errorCode of the
 * extension's invalid-arguments error. Returns TCL_ERROR; INTERP may be NULL. */
int SecurityFormatError(Tcl_Interp *interp, const char *message);
