/*
 * invoke.cpp --
 *
 *	morvel::IDispatch_Invoke IDISPATCH PROTOTYPE ?ARG ...?: a late-bound
 *	call through IDispatch::Invoke, its arguments converted by the
 *	prototype {DISPID LCID FLAGS RETTYPE ?PARAMTYPES?}, out-parameters
 *	written back to the variables named by their arguments.
 *
 *	All per-call arrays come from the context's MemLifo. Ownership: the
 *	argument elements borrow the script's interface pointers; the storage
 *	behind by-reference arguments owns what it holds (an interface put
 *	there gains a reference) and is cleared after the call, so a callee
 *	that replaces an [in, out] interface neither steals the script's
 *	reference nor leaks its own.
 */
#include "com/com.h"
#include "com/variant.h"
#include "core/context.h"
#include "core/convert.h"
#include "core/registration.h"
#include "core/errors.h"
#include "core/getargs.h"
#include "core/memlifo.h"
#include "core/seh_guard.h"
#include <cstdio>
#include <cstring>

using namespace MorvelArg;

// One message covers each way the first four prototype elements can be unusable: too few of them,
// a non-integer DISPID, LCID or FLAGS, a FLAGS value wider than 16 bits, or an unknown RETTYPE. A
// bad PARAMTYPES element gets its own message from ParseParamDesc instead.
static const char invalid_prototype[] =
    "Invalid IDispatch prototype - must contain DISPID LCID FLAGS RETTYPE ?PARAMTYPES?";

// Replaces whatever the interpreter result held and yields TCL_ERROR, so a caller can return it
// directly or store it in rc and fall through to its clean-up.
static int Fail(Tcl_Interp *interp, const char *message)
{
    Tcl_SetObjResult(interp, Tcl_NewStringObj(message, -1));
    return TCL_ERROR;
}

/* VARTYPEs that can stand behind a VT_BYREF argument. */
static bool ReferenceableType(VARTYPE vt)
{
    // The ranges skip VT_EMPTY and VT_NULL, which have no data to point at, and VT_VARIANT (12),
    // which lies between VT_BOOL (11) and VT_UNKNOWN (13) and is handled separately by the
    // callers. A type with the VT_ARRAY bit set is above VT_UINT (23) and so is refused too.
    return (vt >= VT_I2 && vt <= VT_BOOL) || vt == VT_UNKNOWN || vt == VT_DECIMAL ||
           (vt >= VT_I1 && vt <= VT_UINT);
}

/* One parameter descriptor {TYPE ?MODIFIERS?}, read. */
struct ParamDesc {
    // These defaults are the whole description of a parameter whose descriptor is absent or empty:
    // an [in] string passed by value.
    VARTYPE vt = VT_BSTR;
    bool byref = false;
    // PARAMFLAG bits. The FIN bit decides whether a value is converted before the call, and the
    // FOUT bit whether a variable is written after it.
    int flags = PARAMFLAG_FIN;
    Tcl_Obj *default_value = nullptr;   /* borrowed from the descriptor */
};

// Fills PD from a descriptor and leaves the defaults in place for what the descriptor omits, so PD
// must be freshly constructed. MODIFIERS is itself a list: a direction, then optionally a sublist
// whose second element is the default value.
static int ParseParamDesc(Tcl_Interp *interp, Tcl_Obj *desc, ParamDesc *pd)
{
    int n;
    Tcl_Obj **elems;
    // The command passes NULL for every parameter when the prototype has no PARAMTYPES element.
    if (desc == nullptr)
        return TCL_OK;
    if (Tcl_ListObjGetElements(interp, desc, &n, &elems) != TCL_OK)
        return TCL_ERROR;
    if (n == 0)
        return TCL_OK;

    int ntype;
    Tcl_Obj **type;
    VARTYPE vt;
    // The conversions get no interpreter because any failure here is reported with the one message
    // below. TYPE is a list of one or two elements, the second being a detail of the first.
    if (Tcl_ListObjGetElements(nullptr, elems[0], &ntype, &type) != TCL_OK || ntype < 1 ||
        ntype > 2 || TclToVartype(nullptr, type[0], &vt) != TCL_OK || vt == VT_SAFEARRAY)
        return Fail(interp, "Unsupported or invalid type information format in parameter");
    if (ntype == 2) {
        // A pointer type is unwrapped: VT becomes the pointed-to type and the pointer survives
        // only as the byref flag. The target must be a single-element type. A second element after
        // VT_VARIANT is accepted but not read; after other types it is an error.
        if (vt == VT_PTR) {
            int ninner;
            Tcl_Obj **inner;
            if (Tcl_ListObjGetElements(nullptr, type[1], &ninner, &inner) != TCL_OK ||
                ninner != 1 || TclToVartype(nullptr, inner[0], &vt) != TCL_OK)
                return Fail(interp, "Unsupported or invalid type information format in parameter");
            pd->byref = true;
        } else if (vt != VT_VARIANT) {
            return Fail(interp, "Unsupported or invalid type information format in parameter");
        }
    }
    pd->vt = vt;

    if (n >= 2) {
        int nmod;
        Tcl_Obj **mods;
        if (Tcl_ListObjGetElements(interp, elems[1], &nmod, &mods) != TCL_OK)
            return TCL_ERROR;
        if (nmod > 0) {
            int flags;
            const char *word = Tcl_GetString(mods[0]);
            // Numbers are tried before words, so a script can pass raw PARAMFLAG bits: 3 means in
            // and out, 17 means in and optional. The words below never set PARAMFLAG_FOPT, so an
            // optional parameter needs the numeric form. Zero states no direction and is taken as
            // in.
            if (Tcl_GetIntFromObj(nullptr, mods[0], &flags) == TCL_OK)
                pd->flags = flags ? flags : PARAMFLAG_FIN;
            else if (strcmp(word, "in") == 0 || word[0] == '\0')
                pd->flags = PARAMFLAG_FIN;
            else if (strcmp(word, "out") == 0)
                pd->flags = PARAMFLAG_FOUT;
            else if (strcmp(word, "inout") == 0)
                pd->flags = PARAMFLAG_FIN | PARAMFLAG_FOUT;
            else
                return Fail(interp, "Unknown parameter modifiers");
        }
        // Only the second element of the sublist is used. A sublist that is malformed or shorter
        // than two elements simply means there is no default, and the command then reports a
        // missing value if one was needed.
        if (nmod > 1) {
            int ndef;
            Tcl_Obj **def;
            if (Tcl_ListObjGetElements(nullptr, mods[1], &ndef, &def) == TCL_OK && ndef >= 2)
                pd->default_value = def[1];
        }
    }
    return TCL_OK;
}

/* A zero value of VT in VAR, for out-only parameters. */
static bool ZeroOfType(VARTYPE vt, VARIANT *var)
{
    // On a false return VAR is still a valid VT_EMPTY variant, so the caller's clean-up can clear
    // it. For VT_VARIANT that empty variant is itself the wanted result.
    VariantInit(var);
    if (vt == VT_VARIANT)
        return true;
    if (!ReferenceableType(vt))
        return false;
    // A DECIMAL overlays the entire VARIANT, including the vt field, so this clearing has to come
    // before the type is stored below or it would wipe it out.
    if (vt == VT_DECIMAL)
        memset(&var->decVal, 0, sizeof var->decVal);
    V_VT(var) = vt;
    return true;
}

/* Gives every interface pointer held by value in PSA (or in its VARIANT
 * elements) one reference, before the array is destroyed: the converted
 * value handed them to the script without one. */
static void ReferenceArrayInterfaces(SAFEARRAY *psa)
{
    // Arrays of other element types, a NULL array and one that cannot be locked are left alone.
    // Past this test the array is locked and must be unlocked before returning.
    VARTYPE vt;
    void *data;
    if (psa == nullptr || FAILED(SafeArrayGetVartype(psa, &vt)) ||
        (vt != VT_DISPATCH && vt != VT_UNKNOWN && vt != VT_VARIANT) ||
        FAILED(SafeArrayAccessData(psa, &data)))
        return;
    // The elements are contiguous, so the dimensions can be multiplied together and walked as one
    // run: bounds of 2 and 3 give 6 elements, whatever their order.
    size_t count = 1;
    for (USHORT d = 0; d < psa->cDims; ++d)
        count *= psa->rgsabound[d].cElements;
    for (size_t i = 0; i < count; ++i) {
        IUnknown *unk = nullptr;
        if (vt == VT_VARIANT) {
            const VARIANT *v = (const VARIANT *)data + i;
            if (V_VT(v) == VT_DISPATCH || V_VT(v) == VT_UNKNOWN)
                unk = V_UNKNOWN(v);
        } else {
            // An IDispatch pointer can be used as an IUnknown pointer because the interface
            // derives from it, so both element types share this read.
            unk = ((IUnknown **)data)[i];
        }
        if (unk)
            unk->AddRef();
    }
    // A locked array cannot be destroyed, so without this the VariantClear that follows in
    // TakeVariant would fail.
    SafeArrayUnaccessData(psa);
}

/* Converts VAR for the script and releases what the script does not keep:
 * an interface held by value passes its reference to the script. */
static Tcl_Obj *TakeVariant(VARIANT *var)
{
    // The conversion comes first because the steps below empty or clear VAR.
    Tcl_Obj *obj = VariantToTcl(var, false);
    VARTYPE vt = V_VT(var);
    // The variant's reference now belongs to the script. VariantInit forgets the pointer without
    // releasing it, where VariantClear would drop the reference just handed over.
    if (vt == VT_DISPATCH || vt == VT_UNKNOWN) {
        VariantInit(var);
    } else {
        // Clearing an array releases each interface in it, so the elements gain their extra
        // reference first. A by-reference variant owns none of its data and is neither referenced
        // nor cleared.
        if ((vt & VT_ARRAY) && !(vt & VT_BYREF))
            ReferenceArrayInterfaces(V_ARRAY(var));
        if (!(vt & VT_BYREF))
            VariantClear(var);
    }
    return obj;
}

// Gives AddRef the shape MorvelGuardedCall expects: a plain function taking one untyped pointer.
static void AddRefThunk(void *unk)
{
    static_cast<IUnknown *>(unk)->AddRef();
}

/* AddRef of a pointer the script gave, which may be bogus. */
static bool GuardedAddRef(IUnknown *unk)
{
    // A zero return means the call ran without an exception, so true means the reference was
    // really taken.
    return MorvelGuardedCall(AddRefThunk, unk) == 0;
}

namespace {
// Packs the arguments of IDispatch::Invoke behind one pointer for the guarded call. The pointers
// refer to locals and scratch arrays of the command, so the record must not outlive it.
struct InvokeCall {
    IDispatch *disp;
    DISPID dispid;
    LCID lcid;
    WORD flags;
    DISPPARAMS *params;
    // NULL when the return type is VT_VOID, which tells the callee that no result is wanted.
    VARIANT *result;
    EXCEPINFO *excep;
    UINT *argerr;
    // Assigned only when Invoke returns; the command seeds it with E_FAIL, so a call cut short by
    // an exception does not leave a success code here.
    HRESULT hr;
};
} // namespace

static void CallInvoke(void *arg)
{
    InvokeCall *c = static_cast<InvokeCall *>(arg);
    c->hr = c->disp->Invoke(c->dispid, IID_NULL, c->lcid, c->flags, c->params, c->result,
                            c->excep, c->argerr);
}

/* The text of the system message for CODE, or NULL. */
static Tcl_Obj *SystemMessage(DWORD code)
{
    WCHAR *buf = nullptr;
    // With FORMAT_MESSAGE_ALLOCATE_BUFFER the system allocates the text and stores its address in
    // buf, hence the cast of &buf. Inserts are ignored because there are no arguments to fill them
    // with.
    DWORD n = FormatMessageW(FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM |
                                 FORMAT_MESSAGE_IGNORE_INSERTS,
                             nullptr, code, 0, (LPWSTR)&buf, 0, nullptr);
    if (n == 0 || buf == nullptr)
        return nullptr;
    // System messages usually end in a line break, which would spoil the text once it is appended
    // to another message. A message made only of such characters yields NULL.
    while (n > 0 && (buf[n - 1] == L'\r' || buf[n - 1] == L'\n' || buf[n - 1] == L' '))
        --n;
    Tcl_Obj *obj = n ? Tcl_NewUnicodeObj((const Tcl_UniChar *)buf, (int)n) : nullptr;
    LocalFree(buf);
    return obj;
}

// Builds the error for a failed HRESULT. DISP_E_EXCEPTION means the callee described the failure
// in EI, which is reported field by field and then freed; another code is reported as a Windows
// error, with the argument index where the callee supplied one.
static int RaiseInvokeError(Tcl_Interp *interp, HRESULT hr, EXCEPINFO *ei, UINT argerr)
{
    Tcl_ResetResult(interp);
    if (hr != DISP_E_EXCEPTION) {
        RaiseWindowsError(interp, (DWORD)hr);
        // The index counts positions in rgvarg, which holds the arguments in reverse: with three
        // arguments, index 0 is the third one. The value (UINT)-1 is the command's own marker for
        // an index the callee never set.
        if ((hr == DISP_E_PARAMNOTFOUND || hr == DISP_E_TYPEMISMATCH) && argerr != (UINT)-1) {
            char index[24];
            snprintf(index, sizeof index, "%u", argerr);
            Tcl_AppendResult(interp, " Offending parameter index ", index, (char *)nullptr);
        }
        return TCL_ERROR;
    }
    // A callee may postpone filling the record until someone asks for it, so this must run before
    // any field, scode included, is read.
    if (ei->pfnDeferredFillIn)
        ei->pfnDeferredFillIn(ei);
    const SCODE scode = ei->scode;
    Tcl_Obj *elems[12] = {
        Tcl_NewStringObj("bstrSource", -1), BSTRToTcl(ei->bstrSource),
        Tcl_NewStringObj("bstrDescription", -1), BSTRToTcl(ei->bstrDescription),
        Tcl_NewStringObj("bstrHelpFile", -1), BSTRToTcl(ei->bstrHelpFile),
        Tcl_NewStringObj("dwHelpContext", -1), Tcl_NewIntObj((int)ei->dwHelpContext),
        Tcl_NewStringObj("scode", -1), Tcl_NewIntObj((int)scode),
        Tcl_NewStringObj("wCode", -1), Tcl_NewIntObj(ei->wCode),
    };
    RaiseWindowsError(interp, (DWORD)DISP_E_EXCEPTION, Tcl_NewListObj(12, elems));
    // Readable text is appended to the message: the callee's own description if it has one,
    // otherwise the system text for scode.
    Tcl_Obj *more = nullptr;
    if (ei->bstrDescription && SysStringLen(ei->bstrDescription) > 0) {
        more = BSTRToTcl(ei->bstrDescription);
    } else if (scode != 0) {
        // For scode 0x80070005 the shift and mask give 7, which is FACILITY_WIN32. The mask also
        // drops the bits that shifting a negative scode brings in.
        const int facility = (scode >> 16) & 0x1FFF;
        if (facility == FACILITY_RPC || facility == FACILITY_DISPATCH ||
            facility == FACILITY_WIN32 || facility == FACILITY_WINDOWS)
            more = SystemMessage((DWORD)scode);
    }
    if (more) {
        // The interpreter result may be shared and Tcl forbids appending to a shared object, so
        // the text is added to a copy.
        Tcl_Obj *result = Tcl_DuplicateObj(Tcl_GetObjResult(interp));
        Tcl_AppendToObj(result, " ", 1);
        Tcl_AppendObjToObj(result, more);
        DiscardUnusedObj(more);
        Tcl_SetObjResult(interp, result);
    }
    // The caller of Invoke owns these strings. They are freed last because the list and the
    // appended text are both made from them.
    SysFreeString(ei->bstrSource);
    SysFreeString(ei->bstrDescription);
    SysFreeString(ei->bstrHelpFile);
    return TCL_ERROR;
}

// Parses the prototype, builds the argument array, makes the guarded call, writes out-parameters
// back and clears the storage. Argument k, counted from 1, is word objv[2 + k]. Until the scratch
// arrays exist errors return at once; after that they go through rc so that the clean-up is
// reached.
static int IDispatchInvokeObjCmd(ClientData cd, Tcl_Interp *interp, int objc,
                                 Tcl_Obj *const objv[])
{
    MorvelInterpContext *ctx = static_cast<MorvelInterpContext *>(cd);
    if (objc < 3) {
        Tcl_WrongNumArgs(interp, 1, objv, "IDISPATCH PROTOTYPE ?ARG1 ARG2...?");
        return TCL_ERROR;
    }
    IDispatch *disp;
    if (TclToIDispatch(interp, objv[1], &disp) != TCL_OK)
        return TCL_ERROR;
    if (disp == nullptr)
        return RaiseExtensionError(interp, "NULL interface pointer.", MORVEL_ERROR_INVALID_ARGS);

    int nproto;
    Tcl_Obj **proto;
    if (Tcl_ListObjGetElements(interp, objv[2], &nproto, &proto) != TCL_OK)
        return TCL_ERROR;
    int dispid, lcid;
    // Held as an int so the range test can see values that do not fit a WORD. The unsigned cast in
    // that test also turns a negative number into a huge one, so -1 is refused.
    int flagword;
    VARTYPE rettype;
    /* Read directly rather than through the argument parser: this is the
     * hot path of every late-bound call. */
    if (nproto < 4 || Tcl_GetIntFromObj(nullptr, proto[0], &dispid) != TCL_OK ||
        Tcl_GetIntFromObj(nullptr, proto[1], &lcid) != TCL_OK ||
        Tcl_GetIntFromObj(nullptr, proto[2], &flagword) != TCL_OK ||
        (unsigned)flagword > 0xFFFF || TclToVartype(nullptr, proto[3], &rettype) != TCL_OK)
        return Fail(interp, invalid_prototype);
    const WORD flags = (WORD)flagword;

    // Without PARAMTYPES the number of argument words decides the parameter count. With it, the
    // list decides, and missing words are filled from defaults or rejected below.
    int nparams = objc - 3;
    Tcl_Obj **paramtypes = nullptr;
    if (nproto > 4 &&
        Tcl_ListObjGetElements(interp, proto[4], &nparams, &paramtypes) != TCL_OK)
        return TCL_ERROR;

    // A property put takes one value and returns nothing, so the declared return type is
    // overridden and no result pointer is passed.
    const bool put = (flags & (DISPATCH_PROPERTYPUT | DISPATCH_PROPERTYPUTREF)) != 0;
    if (put) {
        if (nparams != 1)
            return Fail(interp, "Property put methods must have exactly one parameter");
        rettype = VT_VOID;
    }

    ScratchFrame frame(ctx->scratch_lifo);
    const int n = nparams;
    // One block serves three uses: slot 0 is the result, slots 1 to n the arguments, slots n+1 to
    // 2n the storage behind by-reference arguments. Both groups run backwards, since Invoke takes
    // arguments last to first. With n = 2, argument 1 is slot 2 with storage slot 4, and argument
    // 2 is slot 1 with storage slot 3.
    VARIANT *block = (VARIANT *)MemLifoAlloc(&ctx->scratch_lifo,
                                             (DWORD)((2 * n + 1) * sizeof(VARIANT)), nullptr);
    // Indexed from 1 like the arguments, hence the extra element.
    WORD *pflags = (WORD *)MemLifoAlloc(&ctx->scratch_lifo, (DWORD)((n + 1) * sizeof(WORD)),
                                        nullptr);
    // The clean-up looks at every slot, including those never reached after an early failure, so
    // all need a valid type beforehand.
    for (int i = 0; i < 2 * n + 1; ++i)
        VariantInit(&block[i]);

    int rc = TCL_OK;
    for (int k = 1; k <= n && rc == TCL_OK; ++k) {
        VARIANT *arg = &block[n + 1 - k];
        VARIANT *storage = &block[2 * n + 1 - k];
        Tcl_Obj *given = 2 + k < objc ? objv[2 + k] : nullptr;
        ParamDesc pd;
        if (ParseParamDesc(interp, paramtypes ? paramtypes[k - 1] : nullptr, &pd) != TCL_OK) {
            rc = TCL_ERROR;
            break;
        }
        pflags[k] = (WORD)pd.flags;
        // A by-reference value is built in the storage slot and the argument is then pointed at
        // it; other values go straight into the argument.
        VARIANT *dest = pd.byref ? storage : arg;

        if (!(pd.flags & PARAMFLAG_FIN)) {
            /* Out only: zero storage of the declared type for the callee. */
            if (!ZeroOfType(pd.vt, dest)) {
                rc = Fail(interp, "Internal error while constructing referenced VARIANT parameter");
                break;
            }
        } else {
            // For an [in, out] parameter the word names a variable, and the variable's value is
            // what gets converted. An unset variable gives NULL without an error message and is
            // then treated like an omitted argument.
            Tcl_Obj *value = given;
            if (given && (pd.flags & PARAMFLAG_FOUT))
                value = Tcl_GetVar2Ex(interp, Tcl_GetString(given), nullptr, 0);
            if (value == nullptr) {
                // The optional flag is tested before the default, so a default given with an
                // optional parameter is not used.
                if (pd.flags & PARAMFLAG_FOPT) {
                    /* Omitted: the marker by value, nothing else to build. */
                    V_VT(arg) = VT_ERROR;
                    V_ERROR(arg) = DISP_E_PARAMNOTFOUND;
                    continue;
                }
                value = pd.default_value;
                if (value == nullptr) {
                    rc = Fail(interp, "Missing value and no default for IDispatch invoke parameter");
                    break;
                }
            }
            // The reference keeps the value alive through the conversion, whichever of the three
            // sources it came from.
            Tcl_IncrRefCount(value);
            rc = TclToVariant(interp, value, pd.byref ? (VARTYPE)(pd.vt | VT_BYREF) : pd.vt, dest);
            Tcl_DecrRefCount(value);
            if (rc != TCL_OK)
                break;
            /* Storage owns its interface pointers (see the file comment). */
            if (pd.byref && (V_VT(dest) == VT_DISPATCH || V_VT(dest) == VT_UNKNOWN) &&
                V_UNKNOWN(dest) && !GuardedAddRef(V_UNKNOWN(dest))) {
                // No reference was taken, so the slot must forget the pointer; otherwise the final
                // VariantClear would call Release on it.
                VariantInit(dest);
                rc = Fail(interp, "Exception in COM call: invalid interface pointer argument");
                break;
            }
        }

        if (pd.byref) {
            if (pd.vt == VT_VARIANT) {
                V_VT(arg) = VT_BYREF | VT_VARIANT;
                V_VARIANTREF(arg) = storage;
            } else if (!ReferenceableType(V_VT(storage))) {
                rc = Fail(interp, "Internal error while constructing referenced VARIANT parameter");
            } else {
                // The type comes from the storage, not the descriptor, so the argument describes
                // the data that is really there.
                V_VT(arg) = VT_BYREF | V_VT(storage);
                // A DECIMAL starts at the beginning of the VARIANT, while other values start at
                // the data union after the type and reserved fields. Any union member gives that
                // second address; V_I8 is used for all.
                V_BYREF(arg) = V_VT(storage) == VT_DECIMAL ? (void *)&storage->decVal
                                                           : (void *)&V_I8(storage);
            }
        }
    }

    if (rc == TCL_OK) {
        DISPID named = DISPID_PROPERTYPUT;
        DISPPARAMS dp;
        // Slot 1 holds the last argument, which is where rgvarg must begin.
        dp.rgvarg = n ? &block[1] : nullptr;
        // Automation requires the new value of a property put to be passed as a named argument
        // with DISPID_PROPERTYPUT.
        dp.rgdispidNamedArgs = put ? &named : nullptr;
        dp.cArgs = (UINT)n;
        dp.cNamedArgs = put ? 1 : 0;
        EXCEPINFO ei;
        memset(&ei, 0, sizeof ei);
        UINT argerr = (UINT)-1;
        InvokeCall c{disp, (DISPID)dispid, (LCID)lcid, flags, &dp,
                     rettype == VT_VOID ? nullptr : &block[0], &ei, &argerr, E_FAIL};
        DWORD exception = MorvelGuardedCall(CallInvoke, &c);
        if (exception) {
            char buf[100];
            snprintf(buf, sizeof buf,
                     "Exception 0x%08lx in COM call: invalid interface or memory pointer",
                     (unsigned long)exception);
            Tcl_ResetResult(interp);
            rc = RaiseExtensionError(interp, buf, MORVEL_ERROR_INVALID_ARGS);
        } else if (FAILED(c.hr)) {
            rc = RaiseInvokeError(interp, c.hr, &ei, argerr);
        } else {
            Tcl_Obj *res = rettype == VT_VOID ? Tcl_NewObj() : TakeVariant(&block[0]);
            // Held while the variables are written, since a write can run traces. The matching
            // release also frees the result when a write fails.
            Tcl_IncrRefCount(res);
            // Stops at the last word the script supplied, because a parameter without a word has
            // no variable to write to.
            for (int k = 1; k <= n && 2 + k < objc && rc == TCL_OK; ++k) {
                if (!(pflags[k] & PARAMFLAG_FOUT))
                    continue;
                VARIANT *arg = &block[n + 1 - k];
                Tcl_Obj *out = VariantToTcl(arg, false);
                /* The storage is cleared below: what the script now holds
                 * of it without a reference of its own gets one. */
                VARIANT *held = V_VT(arg) == (VT_BYREF | VT_VARIANT) ? V_VARIANTREF(arg) : nullptr;
                // When the argument refers to a whole VARIANT, an interface inside it gains one
                // reference and an array gains one for each interface it holds, balancing the
                // releases done when the storage is cleared.
                if (held && (V_VT(held) == VT_DISPATCH || V_VT(held) == VT_UNKNOWN) &&
                    V_UNKNOWN(held))
                    V_UNKNOWN(held)->AddRef();
                else if (held && (V_VT(held) & VT_ARRAY) && !(V_VT(held) & VT_BYREF))
                    ReferenceArrayInterfaces(V_ARRAY(held));
                else if ((V_VT(arg) & VT_ARRAY) && (V_VT(arg) & VT_BYREF) && V_ARRAYREF(arg))
                    ReferenceArrayInterfaces(*V_ARRAYREF(arg));
                if (Tcl_SetVar2Ex(interp, Tcl_GetString(objv[2 + k]), nullptr, out,
                                  TCL_LEAVE_ERR_MSG) == nullptr)
                    rc = TCL_ERROR;
            }
            // Set only after every variable was written, so the message of a failed write is not
            // overwritten.
            if (rc == TCL_OK)
                Tcl_SetObjResult(interp, res);
            Tcl_DecrRefCount(res);
        }
    }

    /* Clean-up: by-value BSTR arguments, and all storage. */
    for (int i = 1; i <= n; ++i)
        if (V_VT(&block[i]) == VT_BSTR)
            VariantClear(&block[i]);
    // Unlike the argument slots, where only strings are cleared because interfaces there are
    // borrowed, the storage slots own their contents and are cleared whatever their type.
    for (int i = n + 1; i <= 2 * n; ++i)
        VariantClear(&block[i]);
    /* A result left unconverted (a failed out-parameter) is still ours. */
    if (V_VT(&block[0]) != VT_EMPTY)
        DiscardUnusedObj(TakeVariant(&block[0]));
    return rc;
}

static int CreateInvokeCommand(Tcl_Interp *interp, MorvelInterpContext *ctx)
{
    // The context is only borrowed by the command, so no delete procedure is registered for it.
    Tcl_CreateObjCommand(interp, "morvel::IDispatch_Invoke", IDispatchInvokeObjCmd, ctx, nullptr);
    return TCL_OK;
}
// Constructing this static object is what enters the command in the registration list; nothing
// else in the code refers to it.
static MorvelNativeCommandRegistration invoke_command(MORVEL_ORDER_IDISPATCH_INVOKE,
                                                      CreateInvokeCommand);
