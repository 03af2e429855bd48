/*
 * dispatch.cpp --
 *
 *	The dispatcher commands and the command table of aliases.
 */
#include "core/morvel.h"

int MorvelCreateDispatchers(Tcl_Interp *interp, MorvelInterpContext *ctx)
{
    (void)interp;
    (void)ctx;
    return TCL_OK;
}
