/*
 * sid.cpp --
 *
 *	Security identifiers: the string form on the Tcl side, a process-heap
 *	copy of exactly the SID's length on the native side.
 */
#include "security/security.h"
#include "security/internal.h"
#include <sddl.h>
#include <cstring>

int SecurityWindowsError(Tcl_Interp *interp, DWORD code)
{
    if (interp == nullptr)
        return TCL_ERROR;
    Tcl_ResetResult(interp);
    return RaiseWindowsError(interp, code ? code : ERROR_INVALID_PARAMETER);
}

int SecurityFormatError(Tcl_Interp *interp, const char *message)
{
    return RaiseExtensionError(interp, message, MORVEL_ERROR_INVALID_ARGS);
}

/* Heap copy of the LEN-byte SID at SID, or NULL with the CopySid error
 * reported. */
static PSID HeapCopySid(Tcl_Interp *interp, PSID sid, DWORD len)
{
    PSID copy = HeapAllocOrPanic(len);
    if (!CopySid(len, copy, sid)) {
        DWORD err = GetLastError();
        MorvelHeapFree(copy);
        SecurityWindowsError(interp, err);
        return nullptr;
    }
    return copy;
}

/* Steps shared by both SID converters. With ALLOW_BYTES a value the string
 * parser refuses is tried as a binary SID. */
static int SidFromValue(Tcl_Interp *interp, Tcl_Obj *obj, PSID *sidp, bool allow_bytes)
{
    *sidp = nullptr;
    if (obj == nullptr)
        return TCL_OK;
    int len;
    const char *s = Tcl_GetStringFromObj(obj, &len);
    /* Checked here: the system parser turns "" into S-1-0-0. */
    if (len == 0)
        return TCL_OK;

    PSID sys = nullptr;
    if (ConvertStringSidToSidA(s, &sys)) {
        PSID copy = HeapCopySid(interp, sys, GetLengthSid(sys));
        LocalFree(sys);
        if (copy == nullptr)
            return TCL_ERROR;
        *sidp = copy;
        return TCL_OK;
    }
    DWORD err = GetLastError();

    if (allow_bytes) {
        int n;
        unsigned char *bytes = Tcl_GetByteArrayFromObj(obj, &n);
        /* IsValidSid reads only the 8-byte header, so the length check
         * after it keeps every read inside the value. */
        if (n >= 12 && IsValidSid((PSID)bytes) && GetLengthSid((PSID)bytes) == (DWORD)n) {
            PSID copy = HeapCopySid(interp, (PSID)bytes, (DWORD)n);
            if (copy == nullptr)
                return TCL_ERROR;
            *sidp = copy;
            return TCL_OK;
        }
    }
    return SecurityWindowsError(interp, err ? err : ERROR_INVALID_SID);
}

int MorvelSidFromObj(Tcl_Interp *interp, Tcl_Obj *obj, PSID *sidp)
{
    return SidFromValue(interp, obj, sidp, true);
}

int MorvelSidFromString(Tcl_Interp *interp, Tcl_Obj *obj, PSID *sidp)
{
    return SidFromValue(interp, obj, sidp, false);
}

Tcl_Obj *MorvelObjFromSid(Tcl_Interp *interp, PSID sid)
{
    if (sid == nullptr)
        return Tcl_NewObj();
    char *s = nullptr;
    if (!ConvertSidToStringSidA(sid, &s)) {
        SecurityWindowsError(interp, GetLastError());
        return nullptr;
    }
    Tcl_Obj *obj = Tcl_NewStringObj(s, -1);
    LocalFree(s);
    return obj;
}

void MorvelFreeSid(PSID sid)
{
    if (sid)
        MorvelHeapFree(sid);
}
