/*
 * result.cpp --
 *
 *	MorvelSetResult and MorvelClearResult: the conversion of a result
 *	record into the interpreter result or a Tcl error, and the release of
 *	the buffers some kinds own.
 */
#include "core/morvel.h"
#include <cstring>

// Turns a tagged result record into what a script sees. MorvelSetResult first rejects unknown
// kinds, then lets RaiseIfFailed test for failure, builds a Tcl object from the payload field that
// the kind selects, and finally has MorvelClearResult release owned memory before the object
// becomes the interpreter result. A new kind therefore needs an entry in each switch that concerns
// it. The pointer below is the one piece of shared state. It is zero-initialised before any
// dynamic initialiser runs, so another file can set it during static construction without it being
// overwritten.
MorvelVariantToObjFn morvel_variant_to_obj;

/* The fixed opaque type name of the handle kinds; NULL for other kinds. */
static const char *HandleTypeName(MorvelResultType kind)
{
    // Kinds that differ only in their failure test share a name, so a script sees the same opaque
    // type from either.
    switch (kind) {
    case RK_WINDOW: return "HWND";
    case RK_HANDLE_OR_ERROR:
    case RK_HANDLE_UNLESS_INVALID: return "HANDLE";
    case RK_HGLOBAL_OR_ERROR: return "HGLOBAL";
    case RK_HDC_OR_ERROR: return "HDC";
    case RK_HMONITOR_OR_ERROR: return "HMONITOR";
    case RK_SC_HANDLE_OR_ERROR: return "SC_HANDLE";
    case RK_HDESK_OR_ERROR: return "HDESK";
    case RK_HWINSTA_OR_ERROR: return "HWINSTA";
    case RK_VOIDPTR:
    case RK_VOIDPTR_OR_ERROR: return "void*";
    case RK_LSA_HANDLE_OR_ERROR: return "LSA_HANDLE";
    case RK_AUTH_IDENTITY_OR_ERROR: return "SEC_WINNT_AUTH_IDENTITY_W*";
    case RK_HDEVINFO_OR_ERROR: return "HDEVINFO";
    default: return nullptr;
    }
}

/* Tests the failure condition of the error and error-on-failure kinds.
 * Returns TCL_ERROR with the error raised, or TCL_OK when RESULT is not a
 * failure (including every kind without a failure test). */
static int RaiseIfFailed(Tcl_Interp *interp, const MorvelResult *result)
{
    const MorvelResultPayload &v = result->payload;
    switch (result->kind) {
    // A zero-initialised record has this kind, so a case that never fills its record ends in an
    // error and not in an empty success.
    case RK_BAD_CODE:
        return RaiseExtensionError(interp, nullptr, MORVEL_ERROR_INVALID_FUNCTION);
    case RK_OK_UNLESS_FALSE:
    case RK_NONZERO_INT:
        return v.as_int == 0 ? RaiseLastWindowsError(interp) : TCL_OK;
    case RK_HANDLE_OR_ERROR:
    case RK_HGLOBAL_OR_ERROR:
    case RK_HDC_OR_ERROR:
    case RK_HMONITOR_OR_ERROR:
    case RK_SC_HANDLE_OR_ERROR:
    case RK_HDESK_OR_ERROR:
    case RK_HWINSTA_OR_ERROR:
    case RK_VOIDPTR_OR_ERROR:
    case RK_LSA_HANDLE_OR_ERROR:
    case RK_AUTH_IDENTITY_OR_ERROR:
        return v.as_ptr == nullptr ? RaiseLastWindowsError(interp) : TCL_OK;
    // Here NULL counts as success; only INVALID_HANDLE_VALUE is a failure, the reverse of the
    // group above.
    case RK_HANDLE_UNLESS_INVALID:
    case RK_HDEVINFO_OR_ERROR:
        return v.as_ptr == INVALID_HANDLE_VALUE ? RaiseLastWindowsError(interp) : TCL_OK;
    case RK_INT_UNLESS_MINUS1:
        return v.as_int == -1 ? RaiseLastWindowsError(interp) : TCL_OK;
    case RK_STATUS_CODE:
        return v.as_uint != 0 ? RaiseWindowsError(interp, v.as_uint) : TCL_OK;
    case RK_LAST_ERROR:
        return RaiseLastWindowsError(interp);
    case RK_NETPROVIDER_STATUS:
        return v.as_uint != 0 ? RaiseNetProviderError(interp, v.as_uint) : TCL_OK;
    case RK_NTSTATUS:
        return v.as_uint != 0
                   ? RaiseWindowsError(interp, NtStatusToWindowsError((LONG)v.as_uint))
                   : TCL_OK;
    case RK_EXTENSION_ERROR:
        return RaiseExtensionError(interp, nullptr, v.as_int);
    default:
        return TCL_OK;
    }
}

/* The byte length of an item identifier list up to and including its
 * terminating zero count. */
static size_t ItemIdListLength(const BYTE *p)
{
    // Each count includes its own two bytes, so adding it lands on the next item. Items of 20 and
    // 12 bytes take the total from 0 to 20 to 32, where the zero count is read, and the result is
    // 34. The zero count is the only stop, so the list must be terminated.
    size_t total = 0;
    for (;;) {
        USHORT cb;
        // Copied bytewise because an item may have an odd length, leaving the next count
        // unaligned.
        memcpy(&cb, p + total, sizeof(cb));
        if (cb == 0)
            return total + sizeof(cb);
        total += cb;
    }
}

/* A text object from the wide string P of LENGTH characters (negative:
 * NUL-terminated). */
static Tcl_Obj *WideText(const void *p, int length)
{
    return Tcl_NewUnicodeObj((const Tcl_UniChar *)p, length < 0 ? -1 : length);
}

static Tcl_Obj *NarrowText(const void *p, int length)
{
    // The bytes are taken as Tcl's own UTF-8 form; no code page conversion happens here.
    return Tcl_NewStringObj((const char *)p, length < 0 ? -1 : length);
}

/* True for a VARIANT holding an interface pointer by value, whose
 * reference passes to the script with the converted value. */
static bool HoldsInterfaceByValue(const VARIANT &var)
{
    // The types are compared whole, so VT_DISPATCH combined with VT_BYREF or VT_ARRAY does not
    // match.
    return V_VT(&var) == VT_DISPATCH || V_VT(&var) == VT_UNKNOWN;
}

void MorvelClearResult(MorvelResult *result)
{
    MorvelResultPayload &v = result->payload;
    switch (result->kind) {
    case RK_NARROW_TEXT_FREED:
    case RK_WIDE_TEXT_FREED:
        if (v.as_ptr)
            MorvelHeapFree(v.as_ptr);
        break;
    case RK_VARIANT:
        VariantClear(&v.as_variant);
        break;
    case RK_TASKMEM_TEXT:
    case RK_ITEMIDLIST:
        if (v.as_ptr)
            CoTaskMemFree(v.as_ptr);
        break;
    default:
        break;
    }
    // The payload keeps its old pointer; changing the kind is what stops a second call from
    // freeing it again.
    result->kind = RK_NOTHING;
}

int MorvelSetResult(Tcl_Interp *interp, MorvelResult *result)
{
    const unsigned kind = (unsigned)result->kind;
    // The unsigned cast turns negative kinds into huge values, so one comparison catches both ends
    // of the range.
    if (kind > RK_EXTENSION_ERROR || kind == 34) {
        Tcl_SetObjResult(interp,
                         Tcl_NewStringObj("Unknown MorvelResultType type code passed to MorvelSetResult", -1));
        return TCL_ERROR;
    }
    // Tested before any object is built, since later calls could overwrite the thread's last
    // error. No kind with a failure test owns memory, so resetting the kind is enough here.
    if (RaiseIfFailed(interp, result) != TCL_OK) {
        result->kind = RK_NOTHING;
        return TCL_ERROR;
    }

    MorvelResultPayload &v = result->payload;
    Tcl_Obj *obj = nullptr;
    int code = TCL_OK;
    switch (result->kind) {
    case RK_BOOLEAN:
        obj = Tcl_NewBooleanObj(v.as_int != 0);
        break;
    case RK_INT32:
    case RK_NONZERO_INT:
    case RK_INT_UNLESS_MINUS1:
        obj = Tcl_NewIntObj(v.as_int);
        break;
    case RK_UINT32:
        // Widened so that 0xFFFFFFFF reads as 4294967295 and not as -1.
        obj = Tcl_NewWideIntObj((Tcl_WideInt)v.as_uint);
        break;
    case RK_INT64:
    case RK_UINTPTR:
        obj = Tcl_NewWideIntObj(v.as_int64);
        break;
    case RK_DOUBLE:
        obj = Tcl_NewDoubleObj(v.as_double);
        break;

    case RK_WINDOW:
    case RK_HANDLE_OR_ERROR:
    case RK_HANDLE_UNLESS_INVALID:
    case RK_HGLOBAL_OR_ERROR:
    case RK_HDC_OR_ERROR:
    case RK_HMONITOR_OR_ERROR:
    case RK_SC_HANDLE_OR_ERROR:
    case RK_HDESK_OR_ERROR:
    case RK_HWINSTA_OR_ERROR:
    case RK_VOIDPTR:
    case RK_VOIDPTR_OR_ERROR:
    case RK_LSA_HANDLE_OR_ERROR:
    case RK_AUTH_IDENTITY_OR_ERROR:
    case RK_HDEVINFO_OR_ERROR: {
        const char *type_name = HandleTypeName(result->kind);
        if (type_name == nullptr) {
            Tcl_SetObjResult(interp, Tcl_NewStringObj(
                "Internal error: MorvelSetResult - inconsistent nesting of case statements", -1));
            return TCL_ERROR;
        }
        obj = OpaqueToTcl(v.as_ptr, type_name);
        break;
    }
    case RK_INTERFACE_PTR:
    case RK_TYPED_PTR:
        // The name shares storage with length and count, so these kinds must be filled by
        // SetTypedPtr; SetPtr would leave a length where a pointer is read.
        obj = OpaqueToTcl(v.as_ptr, v.type_name);
        break;

    case RK_WIDE_TEXT:
    case RK_WIDE_TEXT_FREED:
        // With NULL no object is made, and the interpreter result is left as it stands.
        if (v.as_ptr)
            obj = WideText(v.as_ptr, v.length);
        break;
    case RK_NARROW_TEXT:
    case RK_NARROW_TEXT_FREED:
        if (v.as_ptr)
            obj = NarrowText(v.as_ptr, v.length);
        break;
    case RK_BYTES:
        // A negative length, such as SetPtr's default of -1, gives an empty byte array.
        obj = Tcl_NewByteArrayObj((const unsigned char *)v.as_ptr,
                                  v.as_ptr && v.length > 0 ? v.length : 0);
        break;
    case RK_TASKMEM_TEXT:
        if (v.as_ptr)
            obj = WideText(v.as_ptr, -1);
        else
            Tcl_ResetResult(interp);
        break;
    case RK_ITEMIDLIST:
        if (v.as_ptr)
            obj = Tcl_NewByteArrayObj((const unsigned char *)v.as_ptr,
                                      (int)ItemIdListLength((const BYTE *)v.as_ptr));
        else
            Tcl_ResetResult(interp);
        break;

    case RK_OBJ_ARRAY:
        // The list takes its own references to the elements; the array holding them stays with the
        // caller.
        obj = Tcl_NewListObj(v.items ? v.count : 0, v.items);
        break;
    case RK_TCL_OBJ:
        obj = v.as_obj;
        break;

    case RK_RECT:
        obj = RectToTcl(v.as_rect);
        break;
    case RK_POINT:
        obj = PointToTcl(v.as_point);
        break;
    case RK_SYSTEMTIME:
        obj = SystemTimeToTcl(v.as_systime);
        break;
    case RK_UUID_TEXT:
        obj = UuidToTcl(v.as_uuid);
        break;
    case RK_GUID_TEXT:
        obj = GuidToTcl(v.as_guid);
        break;
    case RK_LUID_TEXT:
        obj = LuidToTcl(v.as_luid);
        break;

    case RK_VARIANT:
        if (morvel_variant_to_obj == nullptr) {
            // Cleared before the early return, which bypasses the common release at the end.
            MorvelClearResult(result);
            return RaiseExtensionError(interp, "VARIANT results are not supported by this build.",
                                       MORVEL_ERROR_BUG);
        }
        obj = morvel_variant_to_obj(interp, &v.as_variant);
        if (obj == nullptr) {
            MorvelClearResult(result);
            return TCL_ERROR;
        }
        // Must come after a successful conversion and before the common release: VariantClear does
        // nothing to VT_EMPTY, so the interface reference survives for the script. After a failed
        // conversion the type is still set, and the reference is released.
        if (HoldsInterfaceByValue(v.as_variant))
            V_VT(&v.as_variant) = VT_EMPTY; /* the script owns the reference now */
        break;

    case RK_NOTHING:
        Tcl_ResetResult(interp);
        break;
    case RK_COMPLETION_CODE:
        // No object is made, so the result the case has already set is not replaced.
        code = v.as_int;
        break;

    default:
        /* The empty kinds: the result stays as Tcl left it. */
        break;
    }

    // The text and byte objects hold their own copies by now, so their source buffers can go.
    MorvelClearResult(result);
    if (obj)
        Tcl_SetObjResult(interp, obj);
    return code;
}
