/*
 * interp_helpers.h --
 *
 *	Small helpers of the native tests that read what a routine left in
 *	the test interpreter.
 */
#pragma once

#include "tests/native/support.h"
#include <string>

/* The test interpreter with its result reset. */
inline Tcl_Interp *FreshInterp()
{
    Tcl_Interp *interp = TestInterp();
    Tcl_ResetResult(interp);
    return interp;
}

inline std::string ResultOf(Tcl_Interp *interp) { return Tcl_GetStringResult(interp); }

/* The errorCode of the last error, "NONE" when none was set. */
inline std::string ErrorCodeOf(Tcl_Interp *interp)
{
    Tcl_Obj *options = Tcl_GetReturnOptions(interp, TCL_ERROR);
    Tcl_IncrRefCount(options);
    Tcl_Obj *key = Tcl_NewStringObj("-errorcode", -1), *ec = nullptr;
    Tcl_IncrRefCount(key);
    Tcl_DictObjGet(nullptr, options, key, &ec);
    std::string s = ec ? Tcl_GetString(ec) : "";
    Tcl_DecrRefCount(key);
    Tcl_DecrRefCount(options);
    return s;
}
