/*
 * case_helpers.h --
 *
 *	Small pieces shared by the base subject's dispatcher cases: the
 *	security-attributes word of the object-creating calls, and results that
 *	are a count filled by the call or else the last error.
 */
#pragma once

#include "core/result.h"
#include "security/security.h"

/* Converts the security-attributes word OBJ into *SA (empty: none).
 * Returns TCL_OK, or TCL_ERROR with the converter's message. */
inline int MorvelCaseSecurityAttributes(Tcl_Interp *interp, Tcl_Obj *obj, OwnedSecurityAttributes *sa)
{
    SECURITY_ATTRIBUTES *raw;
    if (MorvelSecurityAttributesFromObj(interp, obj, &raw) != TCL_OK)
        return TCL_ERROR;
    sa->reset(raw);
    return TCL_OK;
}

/* Releases SA after the call it served, keeping the thread's last error,
 * which the result record reads only after the case has returned. */
inline void MorvelCaseReleaseKeepingLastError(OwnedSecurityAttributes &sa)
{
    DWORD err = GetLastError();
    sa.reset();
    SetLastError(err);
}

/* Stores the outcome of a call that fills a 32-bit value: the value as
 * RK_INT32 when OK, else the last error. VALUE is passed by address so
 * that it is read after the call has filled it. */
template <typename T>
inline void MorvelCaseIntOrLastError(MorvelResult &result, BOOL ok, const T *value)
{
    static_assert(sizeof(T) == 4, "a 32-bit value");
    if (ok)
        result.SetInt(RK_INT32, (int)*value);
    else
        result.SetLastError();
}
