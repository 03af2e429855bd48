/*
 * families_ext.cpp --
 *
 *	The families of morvel::CallCOM that reach objects through the
 *	interfaces around automation: IDispatchEx (2xx), IMoniker (6xx), the
 *	enumerators of VARIANTs (7xx), connection points (10xx) and connections
 *	(11xx), IConnectionPoint (8xx), IConnectionPointContainer (9xx),
 *	IProvideClassInfo and IProvideClassInfo2 (12xx, 13xx) and IPersistFile
 *	(55xx). Each case reads the interface pointer again with its interface
 *	name; returned pointers carry the reference the method gave.
 */
#include "com/com.h"
#include "com/com_ext.h"
#include "com/variant.h"
#include "core/convert.h"
#include "core/errors.h"
#include "core/getargs.h"
#include "core/memlifo.h"
#include <ocidl.h>
#include <dispex.h>
#include <cstdio>
#include <cstring>

using namespace MorvelArg;

/* ---- Shared by the families of this file and the task scheduler ---------- */

int MorvelComBadArgCount(MorvelCall &call)
{
    return RaiseExtensionError(call.interp, nullptr, MORVEL_ERROR_BAD_ARG_COUNT);
}

// N counts the words after the interface, which sits apart in call.word: for "IFC COUNT" argc is
// 1. Callers test this before they touch call.argv[0], and the short-circuit || in their
// conditions is what keeps a missing word from being read.
bool MorvelComExactly(MorvelCall &call, int n)
{
    if (call.argc == n)
        return true;
    MorvelComBadArgCount(call);
    return false;
}

// Success and failure both go into RESULT here, and the return value is MORVEL_RESULT_RECORD even
// for a failing HR. The other helpers fall back on this whenever HR is not S_OK, so TCL_ERROR from
// a case stands for bad arguments and not for a failed method.
int MorvelComStatus(MorvelResult &result, HRESULT hr)
{
    result.SetUint(RK_STATUS_CODE, (DWORD)hr);
    return MORVEL_RESULT_RECORD;
}

// P passes through void *, so it must be the very interface pointer the method stored. The cast to
// IUnknown then works because COM interfaces derive singly from IUnknown and share its address. On
// S_OK the reference the method gave travels on with the result and is not released here.
int MorvelComInterface(MorvelResult &result, HRESULT hr, void *p, const char *name)
{
    if (hr != S_OK) {
        /* A method that failed after storing a pointer keeps no reference
         * for anyone; S_FALSE with a pointer is still a failure here. */
        if (p && SUCCEEDED(hr))
            static_cast<IUnknown *>(p)->Release();
        return MorvelComStatus(result, hr);
    }
    result.SetTypedPtr(RK_INTERFACE_PTR, p, name);
    return MORVEL_RESULT_RECORD;
}

// The test is for S_OK itself, not SUCCEEDED. A method that answers S_FALSE, as GetNextDispID does
// when no member is left, yields the status and VALUE is ignored.
int MorvelComInt32(MorvelResult &result, HRESULT hr, int value)
{
    if (hr != S_OK)
        return MorvelComStatus(result, hr);
    result.SetInt(RK_INT32, value);
    return MORVEL_RESULT_RECORD;
}

int MorvelComTaskText(MorvelResult &result, HRESULT hr, WCHAR *text)
{
    if (hr != S_OK) {
        // A failing method may still have stored a string, and this function owns it by now.
        // CoTaskMemFree accepts null, so the usual case of no string needs no test.
        CoTaskMemFree(text);
        return MorvelComStatus(result, hr);
    }
    // Success without a string is a valid outcome and is recorded as nothing, so no null pointer
    // is stored under RK_TASKMEM_TEXT.
    if (text == nullptr) {
        result.SetNothing();
        return MORVEL_RESULT_RECORD;
    }
    // The pointer itself is stored, not a copy, so the text must not be freed here. The result
    // record has it from now on.
    result.SetPtr(RK_TASKMEM_TEXT, text);
    return MORVEL_RESULT_RECORD;
}

int MorvelComGuid(MorvelResult &result, HRESULT hr, const GUID &guid)
{
    if (hr != S_OK)
        return MorvelComStatus(result, hr);
    result.SetGuid(guid);
    return MORVEL_RESULT_RECORD;
}

int MorvelComReadCount(Tcl_Interp *interp, Tcl_Obj *obj, ULONG *count)
{
    int n;
    // The number is read as a signed int and checked before the cast to ULONG. Cast first, -1
    // would become 4294967295.
    if (Tcl_GetIntFromObj(interp, obj, &n) != TCL_OK)
        return TCL_ERROR;
    // Both ends are allowed: 0 and 32768 pass, -1 and 32769 are refused. *COUNT is written only on
    // success, so callers must not use it after TCL_ERROR.
    if (n < 0 || n > MORVEL_ENUM_MAX_COUNT) {
        char buf[80];
        snprintf(buf, sizeof buf, "Enumeration count must be between 0 and %d",
                 MORVEL_ENUM_MAX_COUNT);
        return RaiseExtensionError(interp, buf, MORVEL_ERROR_OUT_OF_RANGE);
    }
    *count = (ULONG)n;
    return TCL_OK;
}

/* ---- Enumerators ------------------------------------------------------- */

/* The element lists of the three enumerator kinds. The fetched count is
 * trusted no further than COUNT: an enumerator reporting more has
 * overrun the buffer already, and converting the overrun would read past
 * it. */
static Tcl_Obj *ConvertFetched(int kind, void *buffer, ULONG fetched, bool value_only)
{
    // BUFFER must hold at least FETCHED elements of the type that KIND selects, since each branch
    // casts the same memory differently. The caller cuts FETCHED down to its COUNT first.
    Tcl_Obj *list = Tcl_NewListObj(0, nullptr);
    for (ULONG i = 0; i < fetched; ++i) {
        Tcl_Obj *elem;
        if (kind == MORVEL_ENUM_CONNECTIONS) {
            CONNECTDATA &cd = static_cast<CONNECTDATA *>(buffer)[i];
            // Next gave a reference on pUnk with each connection. It is not released here, so it
            // goes to the script with the pointer. The cookie is made a wide integer so that a
            // DWORD from 0x80000000 upwards stays positive.
            Tcl_Obj *pair[2] = {OpaqueToTcl(cd.pUnk, "IUnknown"),
                                Tcl_NewWideIntObj((Tcl_WideInt)cd.dwCookie)};
            elem = Tcl_NewListObj(2, pair);
        } else if (kind == MORVEL_ENUM_VARIANTS) {
            VARIANT &v = static_cast<VARIANT *>(buffer)[i];
            elem = VariantToTcl(&v, value_only);
            /* An interface held by value passes its reference to the
             * script; everything else the conversion copied (strings,
             * arrays, records, by-reference targets) is released here. */
            if (V_VT(&v) != VT_DISPATCH && V_VT(&v) != VT_UNKNOWN)
                VariantClear(&v);
        } else {
            // As with connections, the reference that Next gave on each connection point is handed
            // to the script and has to be given back there.
            elem = OpaqueToTcl(static_cast<IConnectionPoint **>(buffer)[i], "IConnectionPoint");
        }
        Tcl_ListObjAppendElement(nullptr, list, elem);
    }
    return list;
}

// ENUMERATOR is cast to the interface that KIND names without a QueryInterface, so the two must
// agree. The list goes straight into the interpreter result and the return value is a plain Tcl
// code. That is why no MorvelResult is passed in.
int MorvelIEnumNextHelper(MorvelCall &call, IUnknown *enumerator, ULONG count, int kind,
                          bool value_only)
{
    Tcl_Interp *interp = call.interp;
    size_t elem_size;
    switch (kind) {
    case MORVEL_ENUM_CONNECTIONS: elem_size = sizeof(CONNECTDATA); break;
    case MORVEL_ENUM_VARIANTS: elem_size = sizeof(VARIANT); break;
    case MORVEL_ENUM_CONNECTION_POINTS: elem_size = sizeof(IConnectionPoint *); break;
    // Unknown kinds stop here, before a buffer is sized. The second switch relies on this and lets
    // its default stand for connection points.
    default:
        return RaiseExtensionError(interp, "Unknown enum_type passed to MorvelIEnumNextHelper",
                                   MORVEL_ERROR_BUG);
    }
    // Callers need not have gone through MorvelComReadCount, so the limit is checked again. It
    // also keeps the size product small enough for the DWORD cast below: 32768 VARIANTs of 24
    // bytes make 786432.
    if (count > (ULONG)MORVEL_ENUM_MAX_COUNT)
        return RaiseExtensionError(interp, "Enumeration count out of range",
                                   MORVEL_ERROR_OUT_OF_RANGE);
    // A count of zero is answered as {1 {}} without calling the enumerator or allocating anything.
    // The 1 matches S_OK: as many elements as were asked for were delivered.
    if (count == 0) {
        Tcl_Obj *pair[2] = {Tcl_NewIntObj(1), Tcl_NewListObj(0, nullptr)};
        Tcl_SetObjResult(interp, Tcl_NewListObj(2, pair));
        return TCL_OK;
    }
    /* The frame pops the call's scratch after the result is set. */
    void *buffer = MemLifoAlloc(call.Scratch(), (DWORD)(elem_size * count), nullptr);
    // The scratch memory is cleared so that a slot the enumerator counts but does not fill reads
    // as a null pointer and not as leftover bytes.
    memset(buffer, 0, elem_size * count);
    // VariantInit puts each slot in the VT_EMPTY state, which VariantToTcl and VariantClear can
    // handle even if Next leaves the slot untouched.
    if (kind == MORVEL_ENUM_VARIANTS)
        for (ULONG i = 0; i < count; ++i)
            VariantInit(&static_cast<VARIANT *>(buffer)[i]);
    // Starting from 0 means that an enumerator which never writes the count yields an empty list.
    ULONG fetched = 0;
    HRESULT hr;
    switch (kind) {
    case MORVEL_ENUM_CONNECTIONS:
        hr = static_cast<IEnumConnections *>(enumerator)->Next(count,
                                                              static_cast<CONNECTDATA *>(buffer),
                                                              &fetched);
        break;
    case MORVEL_ENUM_VARIANTS:
        hr = static_cast<IEnumVARIANT *>(enumerator)->Next(count, static_cast<VARIANT *>(buffer),
                                                          &fetched);
        break;
    default:
        hr = static_cast<IEnumConnectionPoints *>(enumerator)
                 ->Next(count, static_cast<IConnectionPoint **>(buffer), &fetched);
        break;
    }
    // S_FALSE is the normal end of an enumeration: fewer elements than asked for, but those
    // fetched are valid. Hence it is let through here, unlike in MorvelComInterface, and reported
    // as the leading 0.
    if (hr != S_OK && hr != S_FALSE)
        return RaiseWindowsError(interp, (DWORD)hr);
    if (fetched > count)
        fetched = count;
    Tcl_Obj *elems = ConvertFetched(kind, buffer, fetched, value_only);
    // The first element says whether the full count was delivered. With 3 elements left and a
    // COUNT of 10, Next returns S_FALSE with fetched 3 and the script sees 0 and a list of three.
    // It can stop there without another call.
    Tcl_Obj *pair[2] = {Tcl_NewIntObj(hr == S_OK ? 1 : 0), elems};
    Tcl_SetObjResult(interp, Tcl_NewListObj(2, pair));
    return TCL_OK;
}

/* Clone, Reset, Skip and Next of one enumerator interface. */
template <typename E>
struct EnumFamily {
    // Type name that Get demands of the pointer word and that Clone gives its copy, so a clone can
    // be passed back to the same family.
    static const char *name;
    static const int kind;

    static bool Get(MorvelCall &call, E **e)
    {
        // The name check is what justifies treating the pointer as an E. No reference is taken, so
        // the script's own reference must last through the call.
        return TclToOpaque(call.interp, call.word, e, name) == TCL_OK;
    }
    static int Clone(MorvelCall &call, MorvelResult &result)
    {
        E *e;
        if (!Get(call, &e) || !MorvelComExactly(call, 0))
            return TCL_ERROR;
        E *copy = nullptr;
        HRESULT hr = e->Clone(&copy);
        // The copy is a separate enumerator with its own position and its own reference, both
        // independent of the one it was cloned from.
        return MorvelComInterface(result, hr, copy, name);
    }
    static int Reset(MorvelCall &call, MorvelResult &result)
    {
        E *e;
        if (!Get(call, &e) || !MorvelComExactly(call, 0))
            return TCL_ERROR;
        return MorvelComStatus(result, e->Reset());
    }
    static int Skip(MorvelCall &call, MorvelResult &result)
    {
        E *e;
        ULONG count;
        if (!Get(call, &e) || !MorvelComExactly(call, 1) ||
            MorvelComReadCount(call.interp, call.argv[0], &count) != TCL_OK)
            return TCL_ERROR;
        // Skipping past the end gives S_FALSE, which is handed on as the status like any other
        // HRESULT.
        return MorvelComStatus(result, e->Skip(count));
    }
    /* COUNT, and for VARIANTs ?VALUEONLY?. */
    static int Next(MorvelCall &call, MorvelResult &)
    {
        E *e;
        ULONG count;
        int value_only = 0;
        if (!Get(call, &e))
            return TCL_ERROR;
        // The second word is accepted for VARIANTs alone. For the other two kinds argc is exactly
        // 1 after this test, so the argc == 2 branch below cannot run for them.
        if (kind == MORVEL_ENUM_VARIANTS ? (call.argc < 1 || call.argc > 2) : call.argc != 1)
            return MorvelComBadArgCount(call);
        if (MorvelComReadCount(call.interp, call.argv[0], &count) != TCL_OK ||
            (call.argc == 2 && Tcl_GetIntFromObj(call.interp, call.argv[1], &value_only) != TCL_OK))
            return TCL_ERROR;
        // Any nonzero integer turns on the bare-value form. It stays 0 when the word is left out.
        return MorvelIEnumNextHelper(call, e, count, kind, value_only != 0);
    }
};

// The template declares name and kind but defines neither, so each interface needs both lines or
// the program does not link. They must also stand before ext_cases, whose entries instantiate the
// methods that use them.
template <> const char *EnumFamily<IEnumVARIANT>::name = "IEnumVARIANT";
template <> const int EnumFamily<IEnumVARIANT>::kind = MORVEL_ENUM_VARIANTS;
template <> const char *EnumFamily<IEnumConnectionPoints>::name = "IEnumConnectionPoints";
template <> const int EnumFamily<IEnumConnectionPoints>::kind = MORVEL_ENUM_CONNECTION_POINTS;
template <> const char *EnumFamily<IEnumConnections>::name = "IEnumConnections";
template <> const int EnumFamily<IEnumConnections>::kind = MORVEL_ENUM_CONNECTIONS;

/* ---- IDispatchEx (201-207) ----------------------------------------------- */

static bool DispatchEx(MorvelCall &call, IDispatchEx **dex)
{
    return TclToOpaque(call.interp, call.word, dex, "IDispatchEx") == TCL_OK;
}

/* NAME as a BSTR (freed by the owner) and a 32-bit integer. */
namespace {
// Frees the string on every way out of a case, including early returns, where bstr may still be
// null; SysFreeString accepts that. Pass it by reference: a copy would free the same string a
// second time.
struct OwnedBstr {
    BSTR bstr = nullptr;
    ~OwnedBstr() { SysFreeString(bstr); }
};
} // namespace

// Shared by 201 and 206. On false the interpreter already holds the error, so callers just return
// TCL_ERROR. The string belongs to NAME and lives until the caller's OwnedBstr goes out of scope,
// which is after the COM call.
static bool NameAndFlags(MorvelCall &call, OwnedBstr &name, int *flags)
{
    Tcl_Obj *obj;
    if (MorvelGetArgs(call.interp, call.argc, call.argv, Obj(&obj), Int(flags), End()) != TCL_OK)
        return false;
    name.bstr = TclToBSTR(obj);
    // A null BSTR means the conversion failed. It must not go on to the method, since COM treats a
    // null BSTR as an empty string.
    if (name.bstr == nullptr) {
        RaiseWindowsError(call.interp, (DWORD)E_OUTOFMEMORY);
        return false;
    }
    return true;
}

static int GetDispIDCase(MorvelCall &call, MorvelResult &result)
{
    IDispatchEx *dex;
    OwnedBstr name;
    int flags;
    if (!DispatchEx(call, &dex) || !NameAndFlags(call, name, &flags))
        return TCL_ERROR;
    DISPID id = 0;
    HRESULT hr = dex->GetDispID(name.bstr, (DWORD)flags, &id);
    // DISPID is a signed 32-bit type, so the cast to int keeps negative ids such as DISPID_UNKNOWN
    // (-1) as they are.
    return MorvelComInt32(result, hr, (int)id);
}

static int GetMemberNameCase(MorvelCall &call, MorvelResult &result)
{
    IDispatchEx *dex;
    int id;
    if (!DispatchEx(call, &dex) || !MorvelComExactly(call, 1) ||
        Tcl_GetIntFromObj(call.interp, call.argv[0], &id) != TCL_OK)
        return TCL_ERROR;
    BSTR name = nullptr;
    HRESULT hr = dex->GetMemberName((DISPID)id, &name);
    // A name stored in spite of a status other than S_OK still belongs to the caller and is freed.
    // Null is harmless here.
    if (hr != S_OK) {
        SysFreeString(name);
        return MorvelComStatus(result, hr);
    }
    // The Tcl value must be made before the next line frees the BSTR it is made from.
    result.SetObj(BSTRToTcl(name));
    SysFreeString(name);
    return MORVEL_RESULT_RECORD;
}

static int GetMemberPropertiesCase(MorvelCall &call, MorvelResult &result)
{
    IDispatchEx *dex;
    int id, fetch;
    if (!DispatchEx(call, &dex) ||
        MorvelGetArgs(call.interp, call.argc, call.argv, Int(&id), Int(&fetch), End()) != TCL_OK)
        return TCL_ERROR;
    DWORD props = 0;
    HRESULT hr = dex->GetMemberProperties((DISPID)id, (DWORD)fetch, &props);
    // The property mask is passed as a signed integer. The bits are unchanged, but a mask with its
    // top bit set would show as negative.
    return MorvelComInt32(result, hr, (int)props);
}

// One step of a walk over the members. The script starts with DISPID_STARTENUM (-1) and feeds each
// id it gets into the next call. At the end the method returns S_FALSE, and MorvelComInt32 then
// records that status in place of an id.
static int GetNextDispIDCase(MorvelCall &call, MorvelResult &result)
{
    IDispatchEx *dex;
    int flags, id;
    // The words come as FLAGS, DISPID, the reverse of 203, where the DISPID is first.
    if (!DispatchEx(call, &dex) ||
        MorvelGetArgs(call.interp, call.argc, call.argv, Int(&flags), Int(&id), End()) != TCL_OK)
        return TCL_ERROR;
    DISPID next = 0;
    HRESULT hr = dex->GetNextDispID((DWORD)flags, (DISPID)id, &next);
    return MorvelComInt32(result, hr, (int)next);
}

static int GetNameSpaceParentCase(MorvelCall &call, MorvelResult &result)
{
    IDispatchEx *dex;
    if (!DispatchEx(call, &dex))
        return TCL_ERROR;
    IUnknown *parent = nullptr;
    HRESULT hr = dex->GetNameSpaceParent(&parent);
    return MorvelComInterface(result, hr, parent, "IUnknown");
}

static int DeleteMemberByNameCase(MorvelCall &call, MorvelResult &result)
{
    IDispatchEx *dex;
    OwnedBstr name;
    int flags;
    if (!DispatchEx(call, &dex) || !NameAndFlags(call, name, &flags))
        return TCL_ERROR;
    // The HRESULT is reduced to a yes or no on purpose: S_FALSE, which means the member exists but
    // cannot be deleted, gives 0 just as a failure code does. A script that needs the reason
    // cannot get it from here.
    result.SetInt(RK_BOOLEAN, dex->DeleteMemberByName(name.bstr, (DWORD)flags) == S_OK);
    return MORVEL_RESULT_RECORD;
}

static int DeleteMemberByDispIDCase(MorvelCall &call, MorvelResult &result)
{
    IDispatchEx *dex;
    int id;
    if (!DispatchEx(call, &dex) ||
        MorvelGetArgs(call.interp, call.argc, call.argv, Int(&id), End()) != TCL_OK)
        return TCL_ERROR;
    result.SetInt(RK_BOOLEAN, dex->DeleteMemberByDispID((DISPID)id) == S_OK);
    return MORVEL_RESULT_RECORD;
}

/* ---- IMoniker (601) ---------------------------------------------------- */

static int MonikerGetDisplayNameCase(MorvelCall &call, MorvelResult &result)
{
    IMoniker *mk;
    IBindCtx *bc;
    IMoniker *left;
    if (TclToOpaque(call.interp, call.word, &mk, "IMoniker") != TCL_OK ||
        !MorvelComExactly(call, 2) ||
        TclToOpaque(call.interp, call.argv[0], &bc, "IBindCtx") != TCL_OK ||
        TclToOpaque(call.interp, call.argv[1], &left, "IMoniker") != TCL_OK)
        return TCL_ERROR;
    // A bind context is required by GetDisplayName, so null is refused before the call. LEFT may
    // be null, which tells the moniker that nothing stands to its left.
    if (bc == nullptr)
        return RaiseExtensionError(call.interp, "NULL bind context.", MORVEL_ERROR_INVALID_ARGS);
    LPOLESTR name = nullptr;
    HRESULT hr = mk->GetDisplayName(bc, left, &name);
    // GetDisplayName allocates the name with the COM task allocator, so ownership passes on here
    // and this case must not free it.
    return MorvelComTaskText(result, hr, name);
}

/* ---- IConnectionPoint (801-805) ---------------------------------------- */

static bool ConnectionPoint(MorvelCall &call, IConnectionPoint **cp)
{
    return TclToOpaque(call.interp, call.word, cp, "IConnectionPoint") == TCL_OK;
}

// SINK must be typed "IUnknown", which is how morvel::ComEventSink returns its object. The
// connection point takes its own references on the sink, so the script's creation reference is
// still the script's to release.
static int AdviseCase(MorvelCall &call, MorvelResult &result)
{
    IConnectionPoint *cp;
    IUnknown *sink;
    if (!ConnectionPoint(call, &cp) || !MorvelComExactly(call, 1) ||
        TclToOpaque(call.interp, call.argv[0], &sink, "IUnknown") != TCL_OK)
        return TCL_ERROR;
    if (sink == nullptr)
        return RaiseExtensionError(call.interp, "NULL interface pointer.",
                                   MORVEL_ERROR_INVALID_ARGS);
    DWORD cookie = 0;
    HRESULT hr = cp->Advise(sink, &cookie);
    // The cookie is the key for 805. One above 0x7FFFFFFF comes out negative, for example
    // 0x80000001 as -2147483647, and the cast back to DWORD in UnadviseCase restores the same
    // bits.
    return MorvelComInt32(result, hr, (int)cookie);
}

static int EnumConnectionsCase(MorvelCall &call, MorvelResult &result)
{
    IConnectionPoint *cp;
    if (!ConnectionPoint(call, &cp) || !MorvelComExactly(call, 0))
        return TCL_ERROR;
    IEnumConnections *e = nullptr;
    HRESULT hr = cp->EnumConnections(&e);
    return MorvelComInterface(result, hr, e, "IEnumConnections");
}

static int GetConnectionInterfaceCase(MorvelCall &call, MorvelResult &result)
{
    IConnectionPoint *cp;
    if (!ConnectionPoint(call, &cp) || !MorvelComExactly(call, 0))
        return TCL_ERROR;
    // Preset so that the GUID is defined even if the method leaves it alone; MorvelComGuid uses it
    // on S_OK alone.
    IID iid = GUID_NULL;
    HRESULT hr = cp->GetConnectionInterface(&iid);
    return MorvelComGuid(result, hr, iid);
}

static int GetConnectionPointContainerCase(MorvelCall &call, MorvelResult &result)
{
    IConnectionPoint *cp;
    if (!ConnectionPoint(call, &cp) || !MorvelComExactly(call, 0))
        return TCL_ERROR;
    IConnectionPointContainer *cpc = nullptr;
    HRESULT hr = cp->GetConnectionPointContainer(&cpc);
    return MorvelComInterface(result, hr, cpc, "IConnectionPointContainer");
}

static int UnadviseCase(MorvelCall &call, MorvelResult &result)
{
    IConnectionPoint *cp;
    int cookie;
    if (!ConnectionPoint(call, &cp) || !MorvelComExactly(call, 1) ||
        Tcl_GetIntFromObj(call.interp, call.argv[0], &cookie) != TCL_OK)
        return TCL_ERROR;
    // The cookie must come from the same connection point, since cookies have meaning only there.
    // On success the connection point drops its references on the sink.
    return MorvelComStatus(result, cp->Unadvise((DWORD)cookie));
}

/* ---- IConnectionPointContainer (901-902) -------------------------------- */

static bool Container(MorvelCall &call, IConnectionPointContainer **cpc)
{
    return TclToOpaque(call.interp, call.word, cpc, "IConnectionPointContainer") == TCL_OK;
}

static int EnumConnectionPointsCase(MorvelCall &call, MorvelResult &result)
{
    IConnectionPointContainer *cpc;
    if (!Container(call, &cpc) || !MorvelComExactly(call, 0))
        return TCL_ERROR;
    IEnumConnectionPoints *e = nullptr;
    HRESULT hr = cpc->EnumConnectionPoints(&e);
    return MorvelComInterface(result, hr, e, "IEnumConnectionPoints");
}

static int FindConnectionPointCase(MorvelCall &call, MorvelResult &result)
{
    IConnectionPointContainer *cpc;
    GUID iid;
    if (!Container(call, &cpc) || !MorvelComExactly(call, 1) ||
        TclToGUID(call.interp, call.argv[0], &iid) != TCL_OK)
        return TCL_ERROR;
    IConnectionPoint *cp = nullptr;
    HRESULT hr = cpc->FindConnectionPoint(iid, &cp);
    // The script owns the reference on the connection point and needs the pointer for Advise (801)
    // and later Unadvise (805). If the object does not offer IID, the HRESULT is recorded instead.
    return MorvelComInterface(result, hr, cp, "IConnectionPoint");
}

/* ---- IProvideClassInfo, IProvideClassInfo2 (1201, 1301) ------------------ */

static int GetClassInfoCase(MorvelCall &call, MorvelResult &result)
{
    static const char *const types[] = {"IProvideClassInfo", "IProvideClassInfo2"};
    void *p;
    if (TclToOpaqueOneOf(call.interp, call.word, &p, 2, types) != TCL_OK)
        return TCL_ERROR;
    ITypeInfo *ti = nullptr;
    // Both accepted types can be used through IProvideClassInfo: IProvideClassInfo2 derives from
    // it singly, so the pointer value and the position of GetClassInfo are the same.
    HRESULT hr = static_cast<IProvideClassInfo *>(p)->GetClassInfo(&ti);
    return MorvelComInterface(result, hr, ti, "ITypeInfo");
}

static int GetGUIDCase(MorvelCall &call, MorvelResult &result)
{
    IProvideClassInfo2 *pci;
    int kind;
    if (TclToOpaque(call.interp, call.word, &pci, "IProvideClassInfo2") != TCL_OK ||
        !MorvelComExactly(call, 1) || Tcl_GetIntFromObj(call.interp, call.argv[0], &kind) != TCL_OK)
        return TCL_ERROR;
    GUID guid = GUID_NULL;
    // With KIND 1 (GUIDKIND_DEFAULT_SOURCE_DISP_IID) the object names its default event interface,
    // the IID that FindConnectionPoint (902) needs.
    HRESULT hr = pci->GetGUID((DWORD)kind, &guid);
    return MorvelComGuid(result, hr, guid);
}

/* ---- IPersistFile (5501-5505) ------------------------------------------ */

static bool PersistFile(MorvelCall &call, IPersistFile **pf)
{
    return TclToOpaque(call.interp, call.word, pf, "IPersistFile") == TCL_OK;
}

static int GetCurFileCase(MorvelCall &call, MorvelResult &result)
{
    IPersistFile *pf;
    if (!PersistFile(call, &pf) || !MorvelComExactly(call, 0))
        return TCL_ERROR;
    LPOLESTR name = nullptr;
    HRESULT hr = pf->GetCurFile(&name);
    // S_FALSE is a useful answer here: the object has no current file and gives its default file
    // name prompt, such as *.txt. So both codes lead to the pair, and its first element tells the
    // script which kind of name it got.
    if (hr != S_OK && hr != S_FALSE) {
        CoTaskMemFree(name);
        return MorvelComStatus(result, hr);
    }
    // The name is copied into the Tcl value before the task memory is freed. A null name becomes
    // the empty string, so the list has two elements either way. The cast relies on Tcl_UniChar
    // being as wide as WCHAR.
    Tcl_Obj *pair[2] = {Tcl_NewIntObj((int)hr),
                        Tcl_NewUnicodeObj((const Tcl_UniChar *)(name ? name : L""), -1)};
    CoTaskMemFree(name);
    result.SetObj(Tcl_NewListObj(2, pair));
    return MORVEL_RESULT_RECORD;
}

static int IsDirtyCase(MorvelCall &call, MorvelResult &result)
{
    IPersistFile *pf;
    if (!PersistFile(call, &pf) || !MorvelComExactly(call, 0))
        return TCL_ERROR;
    // The HRESULT is the answer, so it bypasses MorvelComStatus. Even a failure code comes back as
    // a number: E_FAIL (0x80004005) reads as -2147467259, so scripts should compare with 0 and 1
    // and not test for nonzero.
    result.SetInt(RK_INT32, (int)pf->IsDirty());
    return MORVEL_RESULT_RECORD;
}

static int PersistLoadCase(MorvelCall &call, MorvelResult &result)
{
    IPersistFile *pf;
    const WCHAR *path;
    int mode;
    if (!PersistFile(call, &pf) ||
        MorvelGetArgs(call.interp, call.argc, call.argv, WStr(&path), Int(&mode), End()) != TCL_OK)
        return TCL_ERROR;
    return MorvelComStatus(result, pf->Load(path, (DWORD)mode));
}

static int PersistSaveCase(MorvelCall &call, MorvelResult &result)
{
    IPersistFile *pf;
    const WCHAR *path;
    int remember;
    if (!PersistFile(call, &pf) ||
        MorvelGetArgs(call.interp, call.argc, call.argv, WStrEmptyNull(&path), Int(&remember),
                      End()) != TCL_OK)
        return TCL_ERROR;
    // A null path, made from an empty word, asks the object to save to its current file, and
    // REMEMBER then has no effect. With a path, nonzero REMEMBER makes that file the current one,
    // while 0 writes a copy.
    return MorvelComStatus(result, pf->Save(path, remember != 0));
}

// Belongs after Save (5504): an object may refuse to write to its file between Save and this call,
// so a script that saves should follow up with it.
static int SaveCompletedCase(MorvelCall &call, MorvelResult &result)
{
    IPersistFile *pf;
    if (!PersistFile(call, &pf) || !MorvelComExactly(call, 1))
        return TCL_ERROR;
    return MorvelComStatus(result,
                           pf->SaveCompleted((LPCOLESTR)Tcl_GetUnicode(call.argv[0])));
}

// Ties each method number to its function. The last two digits are the method and the rest is the
// family: 704 is method 4 of family 7, 5501 method 1 of family 55. The three enumerator families
// use separate instantiations of the same four methods, so a change in EnumFamily affects twelve
// entries.
static const MorvelCase ext_cases[] = {
    MORVEL_COM_CASE(201, GetDispIDCase, "IFC NAME (made a BSTR), FLAGS -> integer"),
    MORVEL_COM_CASE(202, GetMemberNameCase, "IFC DISPID -> string"),
    MORVEL_COM_CASE(203, GetMemberPropertiesCase, "IFC DISPID, FETCHFLAGS -> integer"),
    MORVEL_COM_CASE(204, GetNextDispIDCase, "IFC FLAGS, DISPID -> integer (next DISPID)"),
    MORVEL_COM_CASE(205, GetNameSpaceParentCase, "IFC -> \"IUnknown\""),
    MORVEL_COM_CASE(206, DeleteMemberByNameCase, "IFC NAME (BSTR), FLAGS -> 0 or 1: 1 when the HRESULT is S_OK, else 0 (never an error)"),
    MORVEL_COM_CASE(207, DeleteMemberByDispIDCase, "IFC DISPID -> 0 or 1 as 206"),
    MORVEL_COM_CASE(601, MonikerGetDisplayNameCase, "IFC BINDCTX (\"IBindCtx\"), LEFT (\"IMoniker\", may be null) -> string"),
    MORVEL_COM_CASE(701, EnumFamily<IEnumVARIANT>::Clone, "IFC -> \"IEnumVARIANT\""),
    MORVEL_COM_CASE(702, EnumFamily<IEnumVARIANT>::Reset, "IFC -> HRESULT only"),
    MORVEL_COM_CASE(703, EnumFamily<IEnumVARIANT>::Skip, "IFC COUNT -> HRESULT only"),
    MORVEL_COM_CASE(704, EnumFamily<IEnumVARIANT>::Next, "IFC COUNT ?VALUEONLY? -> enumeration result of VARIANTs"),
    MORVEL_COM_CASE(801, AdviseCase, "IFC SINK (\"IUnknown\") -> integer (cookie)"),
    MORVEL_COM_CASE(802, EnumConnectionsCase, "IFC -> \"IEnumConnections\""),
    MORVEL_COM_CASE(803, GetConnectionInterfaceCase, "IFC -> GUID string"),
    MORVEL_COM_CASE(804, GetConnectionPointContainerCase, "IFC -> \"IConnectionPointContainer\""),
    MORVEL_COM_CASE(805, UnadviseCase, "IFC COOKIE -> HRESULT only"),
    MORVEL_COM_CASE(901, EnumConnectionPointsCase, "IFC -> \"IEnumConnectionPoints\""),
    MORVEL_COM_CASE(902, FindConnectionPointCase, "IFC IID -> \"IConnectionPoint\""),
    MORVEL_COM_CASE(1001, EnumFamily<IEnumConnectionPoints>::Clone, "IFC as 701 to 703; the Next command takes COUNT -> Clone: \"IEnumConnectionPoints\"; Next: enumeration result of \"IConnectionPoint\" pointers"),
    MORVEL_COM_CASE(1002, EnumFamily<IEnumConnectionPoints>::Reset, "as 701 to 703; the Next command takes COUNT -> Clone: \"IEnumConnectionPoints\"; Next: enumeration result of \"IConnectionPoint\" pointers"),
    MORVEL_COM_CASE(1003, EnumFamily<IEnumConnectionPoints>::Skip, "as 701 to 703; the Next command takes COUNT -> Clone: \"IEnumConnectionPoints\"; Next: enumeration result of \"IConnectionPoint\" pointers"),
    MORVEL_COM_CASE(1004, EnumFamily<IEnumConnectionPoints>::Next, "as 701 to 703; the Next command takes COUNT -> Clone: \"IEnumConnectionPoints\"; Next: enumeration result of \"IConnectionPoint\" pointers"),
    MORVEL_COM_CASE(1101, EnumFamily<IEnumConnections>::Clone, "IFC as 1001 to 1004 -> Clone: \"IEnumConnections\"; Next: enumeration result of CONNECTDATA pairs"),
    MORVEL_COM_CASE(1102, EnumFamily<IEnumConnections>::Reset, "as 1001 to 1004 -> Clone: \"IEnumConnections\"; Next: enumeration result of CONNECTDATA pairs"),
    MORVEL_COM_CASE(1103, EnumFamily<IEnumConnections>::Skip, "as 1001 to 1004 -> Clone: \"IEnumConnections\"; Next: enumeration result of CONNECTDATA pairs"),
    MORVEL_COM_CASE(1104, EnumFamily<IEnumConnections>::Next, "as 1001 to 1004 -> Clone: \"IEnumConnections\"; Next: enumeration result of CONNECTDATA pairs"),
    MORVEL_COM_CASE(1201, GetClassInfoCase, "IFC — (IFC may be typed \"IProvideClassInfo\" or \"IProvideClassInfo2\") -> \"ITypeInfo\""),
    MORVEL_COM_CASE(1301, GetGUIDCase, "IFC KIND (integer; IFC typed \"IProvideClassInfo2\") -> GUID string"),
    MORVEL_COM_CASE(5501, GetCurFileCase, "IFC -> list: the HRESULT (0 or 1) and the file name; HRESULTs other than 0 and 1 fail"),
    MORVEL_COM_CASE(5502, IsDirtyCase, "IFC -> integer: the HRESULT itself (0 changed, 1 unchanged), never an error"),
    MORVEL_COM_CASE(5503, PersistLoadCase, "IFC FILENAME, MODE -> HRESULT only"),
    MORVEL_COM_CASE(5504, PersistSaveCase, "IFC FILENAME (null when empty), REMEMBER -> HRESULT only"),
    MORVEL_COM_CASE(5505, SaveCompletedCase, "IFC FILENAME -> HRESULT only"),
};
// A static object, so the cases are handed over during static initialization and no function here
// has to be called for it. It is given ext_cases itself, which therefore has to be static and to
// stand above it.
static MorvelCaseTable ext_table(MORVEL_CALLCOM, ext_cases);
