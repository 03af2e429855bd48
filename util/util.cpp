/*
 * util.cpp --
 *
 *	Registration of the native script utilities.
 */
#include "core/morvel.h"

int MorvelUtilCreateCommands(Tcl_Interp *interp, MorvelInterpContext *ctx)
{
    (void)interp;
    (void)ctx;
    return TCL_OK;
}
