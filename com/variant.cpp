/*
 * variant.cpp --
 *
 *	VARIANT and SAFEARRAY conversion. The conversions towards Tcl never
 *	fail: what they cannot convert has no value element. The conversion
 *	towards COM builds the nearest VARIANT the Tcl value gives and lets
 *	VariantChangeType reach the narrower types.
 *
 *	Also installs the VARIANT seam of the result record (RK_VARIANT) during
 *	static initialisation.
 */
#include "com/variant.h"
#include "core/convert.h"
#include "core/errors.h"
#include "core/result.h"
#include "core/seh_guard.h"
#include <climits>
#include <cstdio>
#include <cstring>

/* ---- VARTYPE tokens ----------------------------------------------------- */

static const struct {
    // Tokens are matched exactly, case included. Types without a row can still be given by number.
    const char *token;
    VARTYPE vt;
} vartype_tokens[] = {
    {"bool", VT_BOOL},      {"i2", VT_I2},       {"i4", VT_I4},
    {"ptr", VT_PTR},        {"r4", VT_R4},       {"r8", VT_R8},
    {"cy", VT_CY},          {"date", VT_DATE},   {"bstr", VT_BSTR},
    {"idispatch", VT_DISPATCH},                  {"error", VT_ERROR},
    {"variant", VT_VARIANT},                     {"iunknown", VT_UNKNOWN},
    {"ui1", VT_UI1},        {"decimal", VT_DECIMAL},
    {"i1", VT_I1},          {"ui2", VT_UI2},     {"ui4", VT_UI4},
    {"i8", VT_I8},          {"ui8", VT_UI8},     {"int", VT_INT},
    {"uint", VT_UINT},      {"hresult", VT_HRESULT},
    {"void", VT_VOID},      {"lpstr", VT_LPSTR}, {"lpwstr", VT_LPWSTR},
    {"record", VT_RECORD},  {"userdefined", VT_USERDEFINED},
};

/* An integer or a token, without a message. */
static bool SimpleVartype(Tcl_Obj *obj, VARTYPE *vt)
{
    int n;
    // Numbers are tried before tokens and are not checked against the table, so 0x4003 (VT_BYREF
    // with VT_I4) passes. The value is cut to the 16 bits of a VARTYPE.
    if (Tcl_GetIntFromObj(nullptr, obj, &n) == TCL_OK) {
        *vt = (VARTYPE)n;
        return true;
    }
    const char *s = Tcl_GetString(obj);
    for (const auto &row : vartype_tokens) {
        if (strcmp(row.token, s) == 0) {
            *vt = row.vt;
            return true;
        }
    }
    return false;
}

// Accepts a number, a token, or a list of two or more elements headed by a pointer, SAFEARRAY or
// user-defined type. Of such a list only the head is returned: {ptr i4} gives VT_PTR and the inner
// type is not looked at.
int TclToVartype(Tcl_Interp *interp, Tcl_Obj *obj, VARTYPE *vt)
{
    if (obj != nullptr) {
        if (SimpleVartype(obj, vt))
            return TCL_OK;
        int n;
        Tcl_Obj **elems;
        VARTYPE first;
        if (Tcl_ListObjGetElements(nullptr, obj, &n, &elems) == TCL_OK && n >= 2 &&
            SimpleVartype(elems[0], &first) &&
            (first == VT_PTR || first == VT_SAFEARRAY || first == VT_USERDEFINED)) {
            *vt = first;
            return TCL_OK;
        }
    }
    if (interp) {
        // Tcl_AppendResult adds to whatever is there, so the old result is cleared first.
        Tcl_ResetResult(interp);
        Tcl_AppendResult(interp, "Invalid or unsupported VARTYPE token: ",
                         obj ? Tcl_GetString(obj) : "<null pointer>", (char *)nullptr);
    }
    return TCL_ERROR;
}

/* ---- Strings and numbers ------------------------------------------------ */

BSTR TclToBSTR(Tcl_Obj *obj)
{
    // No object yields an allocated empty string rather than a NULL BSTR, which leaves NULL to
    // mean that the allocation failed.
    if (obj == nullptr)
        return SysAllocStringLen(L"", 0);
    int len;
    const Tcl_UniChar *s = Tcl_GetUnicodeFromObj(obj, &len);
    // The explicit length carries embedded NUL characters into the BSTR. The caller owns the
    // result and frees it with SysFreeString.
    return SysAllocStringLen((const OLECHAR *)s, (UINT)len);
}

Tcl_Obj *BSTRToTcl(BSTR bstr)
{
    // COM treats a NULL BSTR as an empty string, and so does this conversion. Otherwise the stored
    // length is used, which keeps embedded NULs.
    if (bstr == nullptr)
        return Tcl_NewObj();
    return Tcl_NewUnicodeObj((const Tcl_UniChar *)bstr, (int)SysStringLen(bstr));
}

// Goes through text, since Tcl has no matching number type and a double would lose digits. The
// locale and flags are the same zeros that TclToDecimal uses, so both directions read the same
// notation.
Tcl_Obj *DecimalToTcl(const DECIMAL *dec)
{
    BSTR text = nullptr;
    if (FAILED(VarBstrFromDec(const_cast<DECIMAL *>(dec), 0, 0, &text)))
        return Tcl_NewObj();
    Tcl_Obj *obj = BSTRToTcl(text);
    SysFreeString(text);
    return obj;
}

int TclToDecimal(Tcl_Interp *interp, Tcl_Obj *obj, DECIMAL *dec)
{
    HRESULT hr = VarDecFromStr((OLECHAR *)Tcl_GetUnicode(obj), 0, 0, dec);
    if (FAILED(hr)) {
        if (interp)
            Tcl_ResetResult(interp);
        return RaiseWindowsError(interp, (DWORD)hr);
    }
    return TCL_OK;
}

int TclToGUID(Tcl_Interp *interp, Tcl_Obj *obj, GUID *guid)
{
    // A missing object stands for GUID_NULL and succeeds; an empty string is still parsed.
    // TclToGUIDOrNull is the variant that maps empty text to no GUID at all.
    if (obj == nullptr) {
        *guid = GUID_NULL;
        return TCL_OK;
    }
    HRESULT hr = CLSIDFromString((LPCOLESTR)Tcl_GetUnicode(obj), guid);
    if (FAILED(hr)) {
        if (interp)
            Tcl_ResetResult(interp);
        return RaiseWindowsError(interp, (DWORD)hr);
    }
    return TCL_OK;
}

// GUIDP is both input and output: on entry it must point to a pointer to GUID storage. Non-empty
// text fills that storage; a missing or empty object sets the pointer itself to NULL, for calls
// where a NULL GUID pointer is allowed.
int TclToGUIDOrNull(Tcl_Interp *interp, Tcl_Obj *obj, GUID **guidp)
{
    int len = 0;
    if (obj)
        Tcl_GetStringFromObj(obj, &len);
    if (len == 0) {
        *guidp = nullptr;
        return TCL_OK;
    }
    return TclToGUID(interp, obj, *guidp);
}

/* ---- VARIANT to Tcl ----------------------------------------------------- */

static Tcl_Obj *OneIntList(int v)
{
    Tcl_Obj *elem = Tcl_NewIntObj(v);
    return Tcl_NewListObj(1, &elem);
}

// Widened because a 32-bit Tcl integer is signed: 4294967295 would otherwise read as -1.
static Tcl_Obj *ObjFromUint32(unsigned long v)
{
    return Tcl_NewWideIntObj((Tcl_WideInt)v);
}

/* The value of base type VT stored at P, or NULL for no value. BYREF says
 * the value was reached through a reference: interface pointers then gain
 * the reference the script will own. */
static Tcl_Obj *ValueAt(VARTYPE vt, const void *p, bool byref)
{
    if (p == nullptr)
        return nullptr;
    switch (vt) {
    case VT_I2: return Tcl_NewIntObj(*(const SHORT *)p);
    case VT_I4:
    case VT_INT: return Tcl_NewIntObj((int)*(const LONG *)p);
    case VT_R4: return Tcl_NewDoubleObj(*(const float *)p);
    case VT_R8:
    case VT_DATE: return Tcl_NewDoubleObj(*(const double *)p);
    // The raw scaled integer, in ten-thousandths: 1.5 reads as 15000. TclToVariant takes the same
    // form back, so no digits are lost.
    case VT_CY: return Tcl_NewWideIntObj(((const CY *)p)->int64);
    case VT_BSTR: return BSTRToTcl(*(const BSTR *)p);
    case VT_ERROR: return Tcl_NewIntObj((int)*(const SCODE *)p);
    // VARIANT_TRUE is -1, so the test is against zero and the script sees 1.
    case VT_BOOL: return Tcl_NewBooleanObj(*(const VARIANT_BOOL *)p != 0);
    case VT_DISPATCH:
    case VT_UNKNOWN: {
        IUnknown *unk = *(IUnknown *const *)p;
        if (byref && unk)
            unk->AddRef();
        return OpaqueToTcl(unk, vt == VT_DISPATCH ? "IDispatch" : "IUnknown");
    }
    case VT_DECIMAL: return DecimalToTcl((const DECIMAL *)p);
    case VT_I1: return Tcl_NewIntObj(*(const signed char *)p);
    case VT_UI1: return Tcl_NewIntObj(*(const unsigned char *)p);
    case VT_UI2: return Tcl_NewIntObj(*(const USHORT *)p);
    case VT_UI4:
    case VT_UINT: return ObjFromUint32(*(const ULONG *)p);
    case VT_I8:
    // VT_UI8 shares the signed reading, so values from 2^63 up appear negative. TclToVariant turns
    // the same bit pattern back into the unsigned value.
    case VT_UI8: return Tcl_NewWideIntObj(*(const LONGLONG *)p);
    // Types without a case, VT_EMPTY and VT_NULL among them, give NULL; VariantToTcl then reports
    // the type alone.
    default: return nullptr;
    }
}

/* {IRecordInfo copy} of a record held by value, or NULL. The record
 * information gains a reference: the VARIANT's owner clears its own. */
static Tcl_Obj *RecordValue(const VARIANT *var)
{
    IRecordInfo *ri = V_RECORDINFO(var);
    void *rec = V_RECORD(var);
    if (ri == nullptr || rec == nullptr)
        return nullptr;
    void *copy = nullptr;
    // The copy outlives the VARIANT, whose owner may clear the original record. Nothing is handed
    // out and no reference is taken unless the copy succeeds.
    if (FAILED(ri->RecordCreateCopy(rec, &copy)) || copy == nullptr)
        return nullptr;
    ri->AddRef();
    Tcl_Obj *pair[2] = {OpaqueToTcl(ri, "IRecordInfo"), OpaqueToTcl(copy, "void*")};
    return Tcl_NewListObj(2, pair);
}

// The usual result is {type value}, with VT_BYREF removed from the type: a VT_I4 of 42 gives {3
// 42} held directly or by reference. VT_EMPTY gives {0}. With VALUE_ONLY the type is dropped and a
// missing value becomes an empty object.
Tcl_Obj *VariantToTcl(const VARIANT *var, bool value_only)
{
    if (var == nullptr)
        return value_only ? Tcl_NewObj() : OneIntList(0);
    VARTYPE vt = V_VT(var);
    const bool byref = (vt & VT_BYREF) != 0;

    // Arrays are taken first because their element type bits would otherwise be read as a plain
    // value. They keep their full {type bounds values} form even when VALUE_ONLY is set.
    if (vt & VT_ARRAY) {
        SAFEARRAY *psa = byref ? (V_ARRAYREF(var) ? *V_ARRAYREF(var) : nullptr) : V_ARRAY(var);
        return SafeArrayToTcl(psa);
    }
    // A reference to another VARIANT is replaced by the typed form of its target, whatever
    // VALUE_ONLY says. A NULL reference falls through and ends as {12}, a type with no value.
    if (vt == (VT_BYREF | VT_VARIANT) && V_VARIANTREF(var) != nullptr)
        return VariantToTcl(V_VARIANTREF(var), false);

    VARTYPE base = vt & ~VT_BYREF;
    Tcl_Obj *value;
    // Records need their IRecordInfo as well as the data, so they bypass ValueAt. One held by
    // reference is reported without a value. A DECIMAL held by value also needs care below: it
    // starts at the beginning of the VARIANT, while the other values start at the union after the
    // type fields.
    if (base == VT_RECORD)
        value = byref ? nullptr : RecordValue(var);
    else if (byref)
        value = ValueAt(base, V_BYREF(var), true);
    else
        value = ValueAt(base, base == VT_DECIMAL ? (const void *)&var->decVal
                                                 : (const void *)&V_I8(var), false);

    if (value_only)
        return value ? value : Tcl_NewObj();
    Tcl_Obj *elems[2] = {Tcl_NewIntObj(base), value};
    return Tcl_NewListObj(value ? 2 : 1, elems);
}

// Gives {type bounds values}, where the type includes VT_ARRAY (8192): three VT_I4 elements from
// index 0 give {8195 {0 3} {1 2 3}}. Values form one flat list in memory order, whatever the
// number of dimensions. If the array cannot be opened, just the type is returned.
Tcl_Obj *SafeArrayToTcl(SAFEARRAY *psa)
{
    VARTYPE vt;
    // Without a known element type, only the VT_ARRAY flag can be reported.
    if (psa == nullptr || FAILED(SafeArrayGetVartype(psa, &vt)))
        return OneIntList(VT_ARRAY);
    void *data;
    if (FAILED(SafeArrayAccessData(psa, &data)))
        return OneIntList(vt | VT_ARRAY);

    Tcl_Obj *bounds = Tcl_NewListObj(0, nullptr);
    size_t count = 1;
    for (USHORT d = 0; d < psa->cDims; ++d) {
        Tcl_ListObjAppendElement(nullptr, bounds, Tcl_NewIntObj(psa->rgsabound[d].lLbound));
        Tcl_ListObjAppendElement(nullptr, bounds,
                                 ObjFromUint32(psa->rgsabound[d].cElements));
        // A dimension with zero elements makes the whole product zero, which leads to an empty
        // value list below.
        count *= psa->rgsabound[d].cElements;
    }

    Tcl_Obj *values;
    const unsigned elemsize = psa->cbElements;
    // The two upper limits keep the count within the int that Tcl_NewListObj takes and the byte
    // size within the unsigned that Tcl_AttemptAlloc takes. With 8-byte pointers the second allows
    // 536870911 elements. Beyond them, type and bounds are still returned.
    if (count == 0 || vt == VT_RECORD || elemsize == 0 || count > (size_t)INT_MAX ||
        count > UINT_MAX / sizeof(Tcl_Obj *)) {
        values = Tcl_NewListObj(0, nullptr);
    } else {
        /* One array of element objects, handed to the list in one step:
         * the list is built without growing. */
        Tcl_Obj **objs = (Tcl_Obj **)Tcl_AttemptAlloc((unsigned)(count * sizeof(Tcl_Obj *)));
        if (objs == nullptr) {
            values = Tcl_NewListObj(0, nullptr);
        } else {
            size_t made = 0;
            const char *p = (const char *)data;
            // Doubles get a direct loop that avoids a type switch for each element.
            if (vt == VT_R8) {
                for (; made < count; ++made)
                    objs[made] = Tcl_NewDoubleObj(((const double *)data)[made]);
            } else {
                for (; made < count; ++made, p += elemsize) {
                    Tcl_Obj *v = vt == VT_VARIANT ? VariantToTcl((const VARIANT *)p, false)
                                                  : ValueAt(vt, p, false);
                    if (v == nullptr)
                        break;      /* an element type outside the value table */
                    objs[made] = v;
                }
            }
            if (made == count) {
                values = Tcl_NewListObj((int)count, objs);
            } else {
                // The list is all or nothing. Objects made before the break belong to no list yet,
                // so they are discarded one by one.
                for (size_t i = 0; i < made; ++i)
                    DiscardUnusedObj(objs[i]);
                values = Tcl_NewListObj(0, nullptr);
            }
            // The list has its own copy of the pointers and a reference to each element, so only
            // the temporary array goes.
            Tcl_Free((char *)objs);
        }
    }
    // Balances SafeArrayAccessData, which locked the array; it comes after the last read of the
    // element memory.
    SafeArrayUnaccessData(psa);

    Tcl_Obj *elems[3] = {Tcl_NewIntObj(vt | VT_ARRAY), bounds, values};
    return Tcl_NewListObj(3, elems);
}

/* ---- Tcl to VARIANT ----------------------------------------------------- */

static int BadVartype(Tcl_Interp *interp, VARTYPE requested)
{
    if (interp) {
        char buf[80];
        snprintf(buf, sizeof buf, "Invalid or unsupported VARTYPE (%d)", (int)requested);
        Tcl_SetObjResult(interp, Tcl_NewStringObj(buf, -1));
    }
    return TCL_ERROR;
}

// Works in two steps: the switch parses the Tcl value into a wide type, then VariantChangeType
// narrows it to the requested one. VT_BYREF is ignored, so the result is held by value. A BSTR
// belongs to the VARIANT, but interface pointers are stored without an AddRef here, so clearing
// the VARIANT needs a reference taken first. On failure VAR is left VT_EMPTY.
int TclToVariant(Tcl_Interp *interp, Tcl_Obj *obj, VARTYPE requested, VARIANT *var)
{
    VariantInit(var);
    const VARTYPE t = requested & ~VT_BYREF;
    // VT_ERROR and VT_VOID never read the object. For other types a missing one acts as an empty
    // string, which suits VT_BSTR and is rejected by the numeric parsers.
    if (obj == nullptr && t != VT_ERROR && t != VT_VOID)
        obj = Tcl_NewObj();   /* freed below when unused */
    Tcl_Obj *holder = obj;
    // This reference, dropped at the end, frees the empty object made above. It would equally free
    // a caller's object that arrives with no references, so callers must hold one if they use the
    // object afterwards.
    if (holder)
        Tcl_IncrRefCount(holder);
    int rc = TCL_OK;

    switch (t) {
    case VT_I2: case VT_I4: case VT_I1: case VT_UI1: case VT_UI2:
    case VT_INT: case VT_HRESULT: {
        int n;
        rc = Tcl_GetIntFromObj(interp, obj, &n);
        if (rc == TCL_OK) {
            // Small integers are all stored as VT_I4 and range-checked later by VariantChangeType:
            // for VT_UI1, 200 converts and 300 fails with an overflow error.
            V_VT(var) = VT_I4;
            V_I4(var) = n;
        }
        break;
    }
    case VT_UI4: case VT_UINT: {
        /* Read wide so that 4294967295 stays unsigned; Tcl's own reading of
         * 32-bit words (-1 for 0xFFFFFFFF) is kept. */
        Tcl_WideInt w;
        rc = Tcl_GetWideIntFromObj(interp, obj, &w);
        // The accepted range is -2147483648 to 4294967295. The cast below then turns -1 into
        // 4294967295.
        if (rc == TCL_OK && (w < INT_MIN || w > (Tcl_WideInt)UINT_MAX)) {
            if (interp)
                Tcl_SetObjResult(interp, Tcl_ObjPrintf("integer value too large to represent"));
            rc = TCL_ERROR;
        }
        if (rc == TCL_OK) {
            V_VT(var) = VT_UI4;
            V_UI4(var) = (ULONG)w;
        }
        break;
    }
    case VT_R4: case VT_R8: case VT_DATE: {
        double d;
        rc = Tcl_GetDoubleFromObj(interp, obj, &d);
        if (rc == TCL_OK) {
            // VT_DATE is stored as a double too, so it can take its final type at once. VT_R4
            // starts as VT_R8 and is narrowed after the switch.
            V_VT(var) = t == VT_DATE ? VT_DATE : VT_R8;
            V_R8(var) = d;
        }
        break;
    }
    case VT_CY: {
        Tcl_WideInt w;
        rc = Tcl_GetWideIntFromObj(interp, obj, &w);
        if (rc == TCL_OK) {
            V_VT(var) = VT_CY;
            V_CY(var).int64 = w;
        }
        break;
    }
    case VT_BSTR: {
        BSTR b = TclToBSTR(obj);
        if (b == nullptr) {
            if (interp)
                Tcl_SetObjResult(interp, Tcl_NewStringObj("Insufficient memory", -1));
            rc = TCL_ERROR;
        } else {
            V_VT(var) = VT_BSTR;
            V_BSTR(var) = b;
        }
        break;
    }
    case VT_DISPATCH: {
        IDispatch *disp = nullptr;
        rc = TclToIDispatch(interp, obj, &disp);
        if (rc == TCL_OK) {
            V_VT(var) = VT_DISPATCH;
            V_DISPATCH(var) = disp;
        }
        break;
    }
    case VT_ERROR: case VT_VOID:
        // VT_ERROR with DISP_E_PARAMNOTFOUND is how Automation marks an omitted optional argument.
        // The value of the object is ignored.
        V_VT(var) = VT_ERROR;
        V_ERROR(var) = DISP_E_PARAMNOTFOUND;
        break;
    case VT_BOOL: {
        int b;
        rc = Tcl_GetBooleanFromObj(interp, obj, &b);
        if (rc == TCL_OK) {
            V_VT(var) = VT_BOOL;
            V_BOOL(var) = b ? VARIANT_TRUE : VARIANT_FALSE;
        }
        break;
    }
    case VT_VARIANT: {
        /* Inferred, without leaving a message. 64-bit integers stay exact. */
        Tcl_WideInt w;
        double d;
        void *p;
        IDispatch *disp;
        // The order decides the type. Integers come before doubles because the double parser
        // accepts them too: 5 becomes VT_I4, 3000000000 becomes VT_I8 and 1.5 becomes VT_R8.
        // Interface pointers follow, IDispatch ahead of IUnknown, and what is left becomes a BSTR.
        // Text that looks like a number is therefore sent as a number.
        if (Tcl_GetWideIntFromObj(nullptr, obj, &w) == TCL_OK) {
            if (w >= INT_MIN && w <= INT_MAX) {
                V_VT(var) = VT_I4;
                V_I4(var) = (LONG)w;
            } else {
                V_VT(var) = VT_I8;
                V_I8(var) = w;
            }
        } else if (Tcl_GetDoubleFromObj(nullptr, obj, &d) == TCL_OK) {
            V_VT(var) = VT_R8;
            V_R8(var) = d;
        } else if (TclToIDispatch(nullptr, obj, &disp) == TCL_OK) {
            V_VT(var) = VT_DISPATCH;
            V_DISPATCH(var) = disp;
        } else if (TclToOpaque(nullptr, obj, &p, "IUnknown") == TCL_OK) {
            V_VT(var) = VT_UNKNOWN;
            V_UNKNOWN(var) = (IUnknown *)p;
        } else {
            BSTR b = TclToBSTR(obj);
            if (b == nullptr) {
                if (interp)
                    Tcl_SetObjResult(interp, Tcl_NewStringObj("Insufficient memory", -1));
                rc = TCL_ERROR;
            } else {
                V_VT(var) = VT_BSTR;
                V_BSTR(var) = b;
            }
        }
        break;
    }
    case VT_UNKNOWN: {
        IUnknown *unk = nullptr;
        rc = TclToOpaque(interp, obj, &unk, "IUnknown");
        if (rc == TCL_OK) {
            V_VT(var) = VT_UNKNOWN;
            V_UNKNOWN(var) = unk;
        }
        break;
    }
    case VT_DECIMAL: {
        DECIMAL dec;
        rc = TclToDecimal(interp, obj, &dec);
        if (rc == TCL_OK) {
            V_DECIMAL(var) = dec;   /* overlays the whole VARIANT, type included */
            V_VT(var) = VT_DECIMAL;
        }
        break;
    }
    case VT_I8: {
        Tcl_WideInt w;
        rc = Tcl_GetWideIntFromObj(interp, obj, &w);
        if (rc == TCL_OK) {
            V_VT(var) = VT_I8;
            V_I8(var) = w;
        }
        break;
    }
    case VT_UI8: {
        /* The 64-bit pattern, so the whole unsigned range is reachable. */
        Tcl_WideInt w;
        rc = Tcl_GetWideIntFromObj(interp, obj, &w);
        if (rc == TCL_OK) {
            V_VT(var) = VT_UI8;
            V_UI8(var) = (ULONGLONG)w;
        }
        break;
    }
    default:
        rc = BadVartype(interp, requested);
        break;
    }

    // VT_VARIANT keeps the type just inferred and VT_VOID keeps its VT_ERROR marker, so neither is
    // coerced. The change is made in place, which VariantChangeType allows.
    if (rc == TCL_OK && V_VT(var) != t && t != VT_VARIANT && t != VT_VOID) {
        HRESULT hr = VariantChangeType(var, var, 0, t);
        if (FAILED(hr)) {
            VariantClear(var);
            if (interp)
                Tcl_ResetResult(interp);
            rc = RaiseWindowsError(interp, (DWORD)hr);
        }
    }
    if (rc != TCL_OK) {
        if (V_VT(var) == VT_BSTR)
            VariantClear(var);
        // Callers get an empty VARIANT after a failure, with nothing in it to release.
        VariantInit(var);
    }
    if (holder)
        Tcl_DecrRefCount(holder);
    return rc;
}

// Gives AddRef the plain function shape MorvelGuardedCall needs, so that a bad pointer from a
// script is caught there. The argument must be an IUnknown pointer, since the cast from void*
// adjusts nothing.
static void AddRefThunk(void *unk)
{
    static_cast<IUnknown *>(unk)->AddRef();
}

// Builds a one-dimensional array with lower bound 0 from a Tcl list. The caller owns the result
// and destroys it; NULL means failure, and a partly filled array is never returned.
SAFEARRAY *TclListToSafeArray(Tcl_Interp *interp, Tcl_Obj *obj, VARTYPE vt)
{
    int n;
    Tcl_Obj **elems;
    if (Tcl_ListObjGetElements(interp, obj, &n, &elems) != TCL_OK)
        return nullptr;
    SAFEARRAY *psa = SafeArrayCreateVector(vt, 0, (ULONG)n);
    if (psa == nullptr) {
        if (interp)
            Tcl_SetObjResult(interp, Tcl_NewStringObj("Insufficient memory", -1));
        return nullptr;
    }
    void *data;
    if (FAILED(SafeArrayAccessData(psa, &data))) {
        SafeArrayDestroy(psa);
        return nullptr;
    }
    int rc = TCL_OK;
    // Doubles are parsed straight into the array memory, without a VARIANT for each element.
    if (vt == VT_R8) {
        double *d = (double *)data;
        for (int i = 0; i < n && rc == TCL_OK; ++i)
            rc = Tcl_GetDoubleFromObj(interp, elems[i], &d[i]);
    } else {
        const unsigned size = psa->cbElements;
        char *p = (char *)data;
        // Each element is converted to VT and its bytes are moved into the slot. A BSTR changes
        // owner with that move, so V must not be cleared afterwards.
        for (int i = 0; i < n && rc == TCL_OK; ++i, p += size) {
            VARIANT v;
            rc = TclToVariant(interp, elems[i], vt, &v);
            if (rc != TCL_OK)
                break;
            /* The array releases what it holds: interface pointers borrowed
             * from the script get a reference of the array's own. */
            if ((V_VT(&v) == VT_DISPATCH || V_VT(&v) == VT_UNKNOWN) && V_UNKNOWN(&v) &&
                MorvelGuardedCall(AddRefThunk, V_UNKNOWN(&v)) != 0) {
                if (interp)
                    Tcl_SetObjResult(interp, Tcl_NewStringObj(
                        "Exception in COM call: invalid interface pointer argument", -1));
                rc = TCL_ERROR;
                break;
            }
            if (vt == VT_VARIANT)
                *(VARIANT *)p = v;      /* the array owns it now */
            else if (vt == VT_DECIMAL)
                memcpy(p, &v.decVal, size);
            else
                memcpy(p, &V_I8(&v), size);
        }
    }
    // The lock must be released before the error path below, because SafeArrayDestroy refuses a
    // locked array.
    SafeArrayUnaccessData(psa);
    if (rc != TCL_OK) {
        // Also releases the strings and interface references stored by the elements converted
        // before the failure.
        SafeArrayDestroy(psa);
        return nullptr;
    }
    return psa;
}

/* ---- The result record's VARIANT seam ----------------------------------- */

static Tcl_Obj *VariantResultObj(Tcl_Interp *, VARIANT *var)
{
    // The typed form is used, so a script can tell the type of a result as well as its value.
    return VariantToTcl(var, false);
}

namespace {
struct VariantSeam {
    // The object exists for this assignment alone. The order of static initialisation between
    // source files is not fixed, so static initialisers elsewhere cannot count on the pointer
    // being set.
    VariantSeam() { morvel_variant_to_obj = VariantResultObj; }
} variant_seam;
} // namespace
