/* Initialises Tcl's stubs table for the module code linked into the native
 * tests (this file alone is compiled with USE_TCL_STUBS). */
#define USE_TCL_STUBS 1
#include <tcl.h>
#include <stdbool.h>

bool MorvelTestInitStubs(Tcl_Interp *interp)
{
    return Tcl_InitStubs(interp, "8.5", 0) != NULL;
}
