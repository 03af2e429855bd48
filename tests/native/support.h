/*
 * support.h --
 *
 *	Shared pieces of the native unit tests.
 */
#pragma once

#include <winsock2.h>
#include <windows.h>
#include <tcl.h>

/* The interpreter every native test may use. */
Tcl_Interp *TestInterp();
/* Initialises the stubs table used by the module code; true on success. */
extern "C" bool MorvelTestInitStubs(Tcl_Interp *interp);
