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

/* Makes OBJ the result; NULL means its conversion failed and left the
 * error. Returns the completion code. */
inline int SetObjResult(Tcl_Interp *interp, Tcl_Obj *obj)
{
    if (obj == nullptr)
        return TCL_ERROR;
    Tcl_SetObjResult(interp, obj);
    return TCL_OK;
}

/* Extension error 4, for cases that check their own word counts. */
inline int BadArgCount(Tcl_Interp *interp)
{
    return RaiseExtensionError(interp, nullptr, MORVEL_ERROR_BAD_ARG_COUNT);
}
