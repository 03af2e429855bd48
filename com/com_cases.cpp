/*
 * com_cases.cpp --
 *
 *	The families of morvel::CallCOM that describe objects: IUnknown,
 *	IDispatch, ITypeInfo, ITypeLib, IRecordInfo, ITypeComp, and the COM
 *	library functions that create or find objects and type libraries
 *	(codes from 10000). Codes below 10000 take the interface pointer the
 *	frame read (call.word, never NULL) and read it again with their
 *	interface name; the library functions take every word after the code.
 *
 *	The extension counts no references for the script: a returned pointer
 *	carries the reference the method gave; pointers passed in are borrowed.
 */
#include "com/com.h"
#include "com/typeinfo.h"
#include "com/variant.h"
#include "core/convert.h"
#include "core/errors.h"
#include "core/getargs.h"
#include "core/memlifo.h"
#include "core/seh_guard.h"
#include <cstdio>

using namespace MorvelArg;

/* ---- The frame ----------------------------------------------------------- */

namespace {
// Carries out the object-describing calls of morvel::CallCOM, one small function per numeric code,
// with the table at the end joining the two. Each call enters through MorvelRunGuardedCase, which
// packs its arguments into this struct because the guard passes on a single pointer. A case checks
// its words, makes the COM call and usually stores the outcome in the result record through
// Status, Interface, Int32 or Text, returning MORVEL_RESULT_RECORD. The name lookups and Bind set
// the interpreter's result themselves. Bad arguments leave a message in the interpreter and return
// TCL_ERROR.
struct GuardedCase {
    MorvelCaseFn fn;
    MorvelCall *call;
    MorvelResult *result;
    int rc;
};
} // namespace

// Runs inside the guard. rc is written only if the case returns; after a fault it keeps the
// TCL_ERROR it was given at the start.
static void RunCase(void *arg)
{
    GuardedCase *g = static_cast<GuardedCase *>(arg);
    g->rc = g->fn(*g->call, *g->result);
}

// Runs fn under the guard and passes its return code through when no exception was reported. After
// a fault it discards both places where the case may have left output, the record and the
// interpreter's result, and raises one uniform error instead.
int MorvelRunGuardedCase(MorvelCaseFn fn, MorvelCall &call, MorvelResult &result)
{
    GuardedCase g{fn, &call, &result, TCL_ERROR};
    DWORD exception = MorvelGuardedCall(RunCase, &g);
    if (exception == 0)
        return g.rc;
    /* What the abandoned case put in the record may be half made. */
    result.SetNothing();
    // The finished text has 69 characters, for example with 0xc0000005 for an access violation, so
    // it fits with its terminator.
    char buf[100];
    snprintf(buf, sizeof buf,
             "Exception 0x%08lx in COM call: invalid interface or memory pointer",
             (unsigned long)exception);
    // The case may have set a result before it faulted; that text must not mix with the error
    // raised next.
    Tcl_ResetResult(call.interp);
    return RaiseExtensionError(call.interp, buf, MORVEL_ERROR_INVALID_ARGS);
}

// Raises hr as a Windows error, with the object's own description as extra detail when it can be
// had. The calls in this file pass null for source and iid, so for them extra stays null.
int RaiseComError(Tcl_Interp *interp, HRESULT hr, ISupportErrorInfo *source, const IID *iid)
{
    Tcl_Obj *extra = nullptr;
    /* S_FALSE, a success code, is the answer "no". */
    if (source && iid && source->InterfaceSupportsErrorInfo(*iid) == S_OK) {
        IErrorInfo *info = nullptr;
        // GetErrorInfo hands over the thread's error object and clears it, so the reference must
        // be released here, and a second call would not find the same object again.
        if (GetErrorInfo(0, &info) == S_OK && info) {
            BSTR desc = nullptr;
            // If the description cannot be read, desc is still null, which SysFreeString accepts,
            // and extra stays null.
            if (SUCCEEDED(info->GetDescription(&desc)))
                extra = BSTRToTcl(desc);
            SysFreeString(desc);
            info->Release();
        }
    }
    Tcl_ResetResult(interp);
    return RaiseWindowsError(interp, (DWORD)hr, extra);
}

// Leaves the error in the interpreter. Cases return its value directly; the boolean helpers drop
// it and return false, on which their callers return TCL_ERROR.
static int BadArgCount(MorvelCall &call)
{
    return RaiseExtensionError(call.interp, nullptr, MORVEL_ERROR_BAD_ARG_COUNT);
}

/* The further words must number exactly N. */
static bool Exactly(MorvelCall &call, int n)
{
    // argc counts the words after the interface pointer, so a case that takes nothing but the
    // pointer asks for 0.
    if (call.argc == n)
        return true;
    BadArgCount(call);
    return false;
}

/* The interface pointer read again with its interface name. */
template <typename T>
static bool Ifc(MorvelCall &call, const char *name, T **ifc)
{
    // Nothing ties name to T. The caller must give the name that belongs to the type of its
    // variable, because the pointer is stored there without any query to the object.
    return TclToOpaque(call.interp, call.word, ifc, name) == TCL_OK;
}

/* HRESULT-only outcome: S_OK is an empty result, anything else an error. */
static int Status(MorvelResult &result, HRESULT hr)
{
    // Returns MORVEL_RESULT_RECORD for a failed hr as well: the code travels in the record, and no
    // error is raised at this point.
    result.SetUint(RK_STATUS_CODE, (DWORD)hr);
    return MORVEL_RESULT_RECORD;
}

/* An interface pointer returned by a call that reported HR. */
static int Interface(MorvelResult &result, HRESULT hr, void *p, const char *name)
{
    // The test is for S_OK and not for success in general, so S_FALSE, which is 1, is also
    // reported as a status and p is not delivered.
    if (hr != S_OK)
        return Status(result, hr);
    result.SetTypedPtr(RK_INTERFACE_PTR, p, name);
    return MORVEL_RESULT_RECORD;
}

// For methods that yield a number through an out parameter. Value counts only when hr is S_OK, so
// callers may pass their starting value after a failure.
static int Int32(MorvelResult &result, HRESULT hr, int value)
{
    if (hr != S_OK)
        return Status(result, hr);
    result.SetInt(RK_INT32, value);
    return MORVEL_RESULT_RECORD;
}

/* Takes over BSTR: the string, or the error for HR. */
static int Text(MorvelCall &call, MorvelResult &result, HRESULT hr, BSTR bstr)
{
    if (hr != S_OK) {
        SysFreeString(bstr);
        return Status(result, hr);
    }
    // The Tcl value is made before the string is freed; the other order would read freed memory.
    result.SetObj(BSTRToTcl(bstr));
    SysFreeString(bstr);
    return MORVEL_RESULT_RECORD;
}

/* ---- IUnknown (1-4) ----------------------------------------------------- */

static int ReleaseCase(MorvelCall &call, MorvelResult &result)
{
    // Uses the handle without asking for an interface name, which works because every COM
    // interface begins with the IUnknown methods. If the count reaches 0 the object is gone and
    // the script must not use the pointer again.
    result.SetInt(RK_INT32, (int)static_cast<IUnknown *>(call.handle)->Release());
    return MORVEL_RESULT_RECORD;
}

static int AddRefCase(MorvelCall &call, MorvelResult &result)
{
    result.SetInt(RK_INT32, (int)static_cast<IUnknown *>(call.handle)->AddRef());
    return MORVEL_RESULT_RECORD;
}

/* IID NAME: the interface as an opaque pointer of type NAME. */
static int QueryInterfaceCase(MorvelCall &call, MorvelResult &result)
{
    GUID iid;
    const char *name;
    // Both words are needed before the parser runs. This test sets only a lower limit.
    if (call.argc < 2)
        return BadArgCount(call);
    if (MorvelGetArgs(call.interp, call.argc, call.argv, ArgVar<GUID>(&iid, TclToGUID),
                      Str(&name), Stop()) != TCL_OK)
        return TCL_ERROR;
    // On success the object has added a reference, which now belongs to the script. Name only
    // labels the pointer and is not compared with iid, so the script must pass a pair that agrees.
    void *p = nullptr;
    HRESULT hr = static_cast<IUnknown *>(call.handle)->QueryInterface(iid, &p);
    if (hr != S_OK)
        return Status(result, hr);
    /* The record keeps the name pointer only until it is converted, while
     * the word still lives. */
    result.SetTypedPtr(RK_INTERFACE_PTR, p, name);
    return MORVEL_RESULT_RECORD;
}

static int OleRunCase(MorvelCall &call, MorvelResult &result)
{
    return Status(result, OleRun(static_cast<IUnknown *>(call.handle)));
}

/* ---- IDispatch (101-103) ------------------------------------------------ */

static bool Dispatch(MorvelCall &call, IDispatch **disp)
{
    return TclToIDispatch(call.interp, call.word, disp) == TCL_OK;
}

static int GetTypeInfoCountCase(MorvelCall &call, MorvelResult &result)
{
    IDispatch *disp;
    if (!Dispatch(call, &disp))
        return TCL_ERROR;
    UINT n = 0;
    HRESULT hr = disp->GetTypeInfoCount(&n);
    return Int32(result, hr, (int)n);
}

static int DispatchGetTypeInfoCase(MorvelCall &call, MorvelResult &result)
{
    IDispatch *disp;
    int index, lcid;
    // Both integers are required here, unlike the optional index of the ITypeInfo cases.
    if (!Dispatch(call, &disp) ||
        MorvelGetArgs(call.interp, call.argc, call.argv, Int(&index), Int(&lcid), End()) != TCL_OK)
        return TCL_ERROR;
    ITypeInfo *ti = nullptr;
    HRESULT hr = disp->GetTypeInfo((UINT)index, (LCID)lcid, &ti);
    return Interface(result, hr, ti, "ITypeInfo");
}

// Serves codes 103 and 399. It sets the interpreter's result itself and returns a plain Tcl code,
// which is why those two cases leave their record unused. For the names Open and Close with ids 5
// and 9 the result is {Open 5 Close 9}.
int MorvelGetIDsOfNamesHelper(MorvelCall &call, void *ifc, Tcl_Obj *names, LCID lcid,
                              int ifc_kind)
{
    if (ifc_kind != 0 && ifc_kind != 1)
        return RaiseExtensionError(call.interp, "MorvelGetIDsOfNamesHelper: unknown ifc_type",
                                   MORVEL_ERROR_BUG);
    int n;
    Tcl_Obj **elems;
    if (Tcl_ListObjGetElements(call.interp, names, &n, &elems) != TCL_OK)
        return TCL_ERROR;
    MemLifo *lifo = call.Scratch();
    // One element more than needed keeps the request above zero bytes for an empty list. Three
    // names take 4 * 8 = 32 bytes here in a 64-bit build, and 16 for the ids.
    LPOLESTR *wnames = (LPOLESTR *)MemLifoAlloc(lifo, (DWORD)((n + 1) * sizeof(LPOLESTR)), nullptr);
    MEMBERID *ids = (MEMBERID *)MemLifoAlloc(lifo, (DWORD)((n + 1) * sizeof(MEMBERID)), nullptr);
    // The array borrows each element's own Unicode buffer. Nothing between here and the COM call
    // may convert the elements to another type, or the pointers would go stale.
    for (int i = 0; i < n; ++i)
        wnames[i] = (LPOLESTR)Tcl_GetUnicode(elems[i]);
    // The casts start from void *, so ifc_kind must tell the truth about ifc: a wrong kind would
    // call through the wrong method table. The ITypeInfo form takes no locale and ignores lcid.
    HRESULT hr = ifc_kind == 0
        ? static_cast<IDispatch *>(ifc)->GetIDsOfNames(IID_NULL, wnames, (UINT)n, lcid, ids)
        : static_cast<ITypeInfo *>(ifc)->GetIDsOfNames(wnames, (UINT)n, ids);
    // Anything but S_OK raises an error, so the ids are never returned in part: one unknown name
    // fails the whole list.
    if (FAILED(hr) || hr != S_OK)
        return RaiseComError(call.interp, hr, nullptr, nullptr);
    // Built only after success. The list shares the caller's name objects instead of copying their
    // text.
    Tcl_Obj *list = Tcl_NewListObj(0, nullptr);
    for (int i = 0; i < n; ++i) {
        Tcl_ListObjAppendElement(nullptr, list, elems[i]);
        Tcl_ListObjAppendElement(nullptr, list, Tcl_NewIntObj((int)ids[i]));
    }
    Tcl_SetObjResult(call.interp, list);
    return TCL_OK;
}

/* NAMES LCID */
static int DispatchGetIDsOfNamesCase(MorvelCall &call, MorvelResult &)
{
    IDispatch *disp;
    int lcid;
    if (!Dispatch(call, &disp))
        return TCL_ERROR;
    // Has to come before argv[1] is read. The locale is the second word but is converted first, so
    // a bad one fails before the object is called.
    if (call.argc < 2)
        return BadArgCount(call);
    if (Tcl_GetIntFromObj(call.interp, call.argv[1], &lcid) != TCL_OK)
        return TCL_ERROR;
    return MorvelGetIDsOfNamesHelper(call, disp, call.argv[0], (LCID)lcid, 0);
}

/* ---- ITypeInfo (301-311, 399) ------------------------------------------- */

/* The IFC as an ITypeInfo and the optional integer (default 0); at most
 * one further word. */
static bool TypeInfoAndIndex(MorvelCall &call, ITypeInfo **ti, int *index)
{
    if (!Ifc(call, "ITypeInfo", ti))
        return false;
    // Checked before argv[0] is touched; no word at all is allowed.
    if (call.argc > 1) {
        BadArgCount(call);
        return false;
    }
    *index = 0;
    // Without a word the index stays 0, so code 310 then describes function 0. A word that is no
    // integer is an error even for the cases that ignore its value, 303, 304, 307 and 309.
    return call.argc == 0 || Tcl_GetIntFromObj(call.interp, call.argv[0], index) == TCL_OK;
}

static int GetRefTypeOfImplTypeCase(MorvelCall &call, MorvelResult &result)
{
    ITypeInfo *ti;
    int index;
    if (!TypeInfoAndIndex(call, &ti, &index))
        return TCL_ERROR;
    HREFTYPE href = 0;
    HRESULT hr = ti->GetRefTypeOfImplType((UINT)index, &href);
    // An HREFTYPE is an unsigned 32-bit handle. It may show as a negative integer, but the cast in
    // GetRefTypeInfoCase restores the same bits, so the script can pass it back unchanged to the
    // same type information.
    return Int32(result, hr, (int)href);
}

static int GetRefTypeInfoCase(MorvelCall &call, MorvelResult &result)
{
    ITypeInfo *ti;
    // The shared helper's index serves as the reference handle here; it should be a value obtained
    // from code 301 or from a type description.
    int href;
    if (!TypeInfoAndIndex(call, &ti, &href))
        return TCL_ERROR;
    ITypeInfo *ref = nullptr;
    HRESULT hr = ti->GetRefTypeInfo((HREFTYPE)href, &ref);
    return Interface(result, hr, ref, "ITypeInfo");
}

static int GetTypeCompCase(MorvelCall &call, MorvelResult &result)
{
    ITypeInfo *ti;
    int ignored;
    if (!TypeInfoAndIndex(call, &ti, &ignored))
        return TCL_ERROR;
    ITypeComp *tc = nullptr;
    HRESULT hr = ti->GetTypeComp(&tc);
    return Interface(result, hr, tc, "ITypeComp");
}

static int GetContainingTypeLibCase(MorvelCall &call, MorvelResult &result)
{
    ITypeInfo *ti;
    int ignored;
    if (!TypeInfoAndIndex(call, &ti, &ignored))
        return TCL_ERROR;
    ITypeLib *tl = nullptr;
    UINT index = 0;
    HRESULT hr = ti->GetContainingTypeLib(&tl, &index);
    if (hr != S_OK)
        return Status(result, hr);
    // Two values have to be returned, so the pointer is turned into its Tcl form here instead of
    // going through Interface. The library's reference passes to the script inside the list.
    Tcl_Obj *elems[2] = {OpaqueToTcl(tl, "ITypeLib"), Tcl_NewIntObj((int)index)};
    result.SetObj(Tcl_NewListObj(2, elems));
    return MORVEL_RESULT_RECORD;
}

/* {name docstring helpcontext helpfile}, the BSTRs freed. */
static int Documentation(MorvelResult &result, HRESULT hr, BSTR name, BSTR doc, DWORD ctx,
                         BSTR file)
{
    // The strings are converted only for S_OK. In the other case the record holds just the status.
    if (hr == S_OK) {
        Tcl_Obj *elems[4] = {BSTRToTcl(name), BSTRToTcl(doc), Tcl_NewIntObj((int)ctx),
                             BSTRToTcl(file)};
        result.SetObj(Tcl_NewListObj(4, elems));
    } else {
        Status(result, hr);
    }
    // Reached on both paths. The callers start the three strings as null, so a failed call that
    // delivered nothing is harmless here.
    SysFreeString(name);
    SysFreeString(doc);
    SysFreeString(file);
    return MORVEL_RESULT_RECORD;
}

static int TypeInfoGetDocumentationCase(MorvelCall &call, MorvelResult &result)
{
    ITypeInfo *ti;
    int memid;
    if (!TypeInfoAndIndex(call, &ti, &memid))
        return TCL_ERROR;
    BSTR name = nullptr, doc = nullptr, file = nullptr;
    DWORD ctx = 0;
    // A memid of -1, MEMBERID_NIL, asks about the type itself. Leaving the word out asks about
    // member 0, which is something else.
    HRESULT hr = ti->GetDocumentation((MEMBERID)memid, &name, &doc, &ctx, &file);
    return Documentation(result, hr, name, doc, ctx, file);
}

static int GetImplTypeFlagsCase(MorvelCall &call, MorvelResult &result)
{
    ITypeInfo *ti;
    int index;
    if (!TypeInfoAndIndex(call, &ti, &index))
        return TCL_ERROR;
    INT flags = 0;
    HRESULT hr = ti->GetImplTypeFlags((UINT)index, &flags);
    return Int32(result, hr, flags);
}

static int GetRecordInfoFromTypeInfoCase(MorvelCall &call, MorvelResult &result)
{
    ITypeInfo *ti;
    int ignored;
    if (!TypeInfoAndIndex(call, &ti, &ignored))
        return TCL_ERROR;
    IRecordInfo *ri = nullptr;
    HRESULT hr = GetRecordInfoFromTypeInfo(ti, &ri);
    return Interface(result, hr, ri, "IRecordInfo");
}

/* The N delivered BSTRs as a list, each freed. */
static Tcl_Obj *BSTRList(BSTR *names, UINT n)
{
    // Takes over the strings: each is copied into the list and then freed, so the caller must not
    // use the array afterwards. The first n entries must have been filled in, as no entry is
    // tested.
    Tcl_Obj *list = Tcl_NewListObj(0, nullptr);
    for (UINT i = 0; i < n; ++i) {
        Tcl_ListObjAppendElement(nullptr, list, BSTRToTcl(names[i]));
        SysFreeString(names[i]);
    }
    return list;
}

static int GetNamesCase(MorvelCall &call, MorvelResult &result)
{
    ITypeInfo *ti;
    int memid;
    if (!TypeInfoAndIndex(call, &ti, &memid))
        return TCL_ERROR;
    // The array is not initialised, so it may be read only after S_OK and only as far as n.
    BSTR names[64];
    UINT n = 0;
    HRESULT hr = ti->GetNames((MEMBERID)memid, names, 64, &n);
    if (hr != S_OK)
        return Status(result, hr);
    // Keeps the loop inside the array: a reported count of 70 would be cut to 64.
    result.SetObj(BSTRList(names, n > 64 ? 64 : n));
    return MORVEL_RESULT_RECORD;
}

static int GetTypeAttrCase(MorvelCall &call, MorvelResult &result)
{
    ITypeInfo *ti;
    int ignored;
    if (!TypeInfoAndIndex(call, &ti, &ignored))
        return TCL_ERROR;
    TYPEATTR *ta = nullptr;
    HRESULT hr = ti->GetTypeAttr(&ta);
    if (hr != S_OK)
        return Status(result, hr);
    // The structure belongs to the type information and is valid only until the release below, so
    // it is turned into a Tcl value first.
    result.SetObj(ObjFromTYPEATTR(ta));
    ti->ReleaseTypeAttr(ta);
    return MORVEL_RESULT_RECORD;
}

static int GetFuncDescCase(MorvelCall &call, MorvelResult &result)
{
    ITypeInfo *ti;
    int index;
    if (!TypeInfoAndIndex(call, &ti, &index))
        return TCL_ERROR;
    FUNCDESC *fd = nullptr;
    HRESULT hr = ti->GetFuncDesc((UINT)index, &fd);
    if (hr != S_OK)
        return Status(result, hr);
    // As with TYPEATTR, converted first and then given back through the same interface that
    // supplied it.
    result.SetObj(ObjFromFUNCDESC(fd));
    ti->ReleaseFuncDesc(fd);
    return MORVEL_RESULT_RECORD;
}

static int GetVarDescCase(MorvelCall &call, MorvelResult &result)
{
    ITypeInfo *ti;
    int index;
    if (!TypeInfoAndIndex(call, &ti, &index))
        return TCL_ERROR;
    VARDESC *vd = nullptr;
    HRESULT hr = ti->GetVarDesc((UINT)index, &vd);
    if (hr != S_OK)
        return Status(result, hr);
    result.SetObj(ObjFromVARDESC(vd));
    // Each kind of description has its own release method; the VARDESC must go back through this
    // one.
    ti->ReleaseVarDesc(vd);
    return MORVEL_RESULT_RECORD;
}

static int TypeInfoGetIDsOfNamesCase(MorvelCall &call, MorvelResult &)
{
    ITypeInfo *ti;
    // Only the names are expected here. The 0 passed below fills the locale parameter, which the
    // ITypeInfo branch of the helper does not read.
    if (!Ifc(call, "ITypeInfo", &ti) || !Exactly(call, 1))
        return TCL_ERROR;
    return MorvelGetIDsOfNamesHelper(call, ti, call.argv[0], 0, 1);
}

/* ---- ITypeLib (401-407) ------------------------------------------------- */

static bool TypeLibAndIndex(MorvelCall &call, ITypeLib **tl, int *index)
{
    // Unlike in the ITypeInfo helper the index is required. The order matters, since argv[0] may
    // be read only once the count is known to be 1.
    return Ifc(call, "ITypeLib", tl) && Exactly(call, 1) &&
           Tcl_GetIntFromObj(call.interp, call.argv[0], index) == TCL_OK;
}

static int TypeLibGetDocumentationCase(MorvelCall &call, MorvelResult &result)
{
    ITypeLib *tl;
    int index;
    if (!TypeLibAndIndex(call, &tl, &index))
        return TCL_ERROR;
    BSTR name = nullptr, doc = nullptr, file = nullptr;
    DWORD ctx = 0;
    // The index goes on as a signed number because -1 is meaningful: it asks for the documentation
    // of the library itself.
    HRESULT hr = tl->GetDocumentation(index, &name, &doc, &ctx, &file);
    return Documentation(result, hr, name, doc, ctx, file);
}

static int TypeLibGetTypeInfoCountCase(MorvelCall &call, MorvelResult &result)
{
    ITypeLib *tl;
    if (!Ifc(call, "ITypeLib", &tl) || !Exactly(call, 0))
        return TCL_ERROR;
    // The method returns the count directly, so there is no status that could turn into an error.
    result.SetInt(RK_INT32, (int)tl->GetTypeInfoCount());
    return MORVEL_RESULT_RECORD;
}

static int GetTypeInfoTypeCase(MorvelCall &call, MorvelResult &result)
{
    ITypeLib *tl;
    int index;
    if (!TypeLibAndIndex(call, &tl, &index))
        return TCL_ERROR;
    // Only a defined starting value; if the call fails, Int32 reports the status and drops it.
    TYPEKIND kind = TKIND_ENUM;
    HRESULT hr = tl->GetTypeInfoType((UINT)index, &kind);
    return Int32(result, hr, (int)kind);
}

static int TypeLibGetTypeInfoCase(MorvelCall &call, MorvelResult &result)
{
    ITypeLib *tl;
    int index;
    if (!TypeLibAndIndex(call, &tl, &index))
        return TCL_ERROR;
    ITypeInfo *ti = nullptr;
    HRESULT hr = tl->GetTypeInfo((UINT)index, &ti);
    return Interface(result, hr, ti, "ITypeInfo");
}

static int GetTypeInfoOfGuidCase(MorvelCall &call, MorvelResult &result)
{
    ITypeLib *tl;
    GUID guid;
    if (!Ifc(call, "ITypeLib", &tl) || !Exactly(call, 1) ||
        TclToGUID(call.interp, call.argv[0], &guid) != TCL_OK)
        return TCL_ERROR;
    ITypeInfo *ti = nullptr;
    HRESULT hr = tl->GetTypeInfoOfGuid(guid, &ti);
    return Interface(result, hr, ti, "ITypeInfo");
}

static int GetLibAttrCase(MorvelCall &call, MorvelResult &result)
{
    ITypeLib *tl;
    if (!Ifc(call, "ITypeLib", &tl))
        return TCL_ERROR;
    TLIBATTR *la = nullptr;
    HRESULT hr = tl->GetLibAttr(&la);
    if (hr != S_OK)
        return Status(result, hr);
    // Same order as for the other descriptions: convert while the library still lends the
    // structure, then release it.
    result.SetObj(ObjFromTLIBATTR(la));
    tl->ReleaseTLibAttr(la);
    return MORVEL_RESULT_RECORD;
}

/* PATH HELPDIR (empty: none) */
static int RegisterTypeLibCase(MorvelCall &call, MorvelResult &result)
{
    ITypeLib *tl;
    if (!Ifc(call, "ITypeLib", &tl) || !Exactly(call, 2))
        return TCL_ERROR;
    int dirlen;
    // The length, in bytes, serves only to tell an empty word from a path. An empty one becomes a
    // null pointer, which stands for no help directory.
    Tcl_GetStringFromObj(call.argv[1], &dirlen);
    // Both pointers are borrowed from the words and last for the call. The casts rely on
    // Tcl_UniChar being 16 bits wide, like WCHAR.
    WCHAR *path = (WCHAR *)Tcl_GetUnicode(call.argv[0]);
    WCHAR *dir = dirlen ? (WCHAR *)Tcl_GetUnicode(call.argv[1]) : nullptr;
    return Status(result, RegisterTypeLib(tl, path, dir));
}

/* ---- IRecordInfo (501-513) ---------------------------------------------- */

static bool Record(MorvelCall &call, IRecordInfo **ri)
{
    return Ifc(call, "IRecordInfo", ri);
}

/* A record pointer word of any type. */
static bool RecordPtr(MorvelCall &call, Tcl_Obj *obj, void **rec)
{
    return TclToOpaque(call.interp, obj, rec, nullptr) == TCL_OK;
}

/* RECORD FIELD: the field's typed value. */
static int GetFieldCase(MorvelCall &call, MorvelResult &result)
{
    IRecordInfo *ri;
    void *rec;
    const WCHAR *field;
    if (!Record(call, &ri) ||
        MorvelGetArgs(call.interp, call.argc, call.argv, Opaque(&rec, nullptr), WStr(&field),
                      End()) != TCL_OK)
        return TCL_ERROR;
    // The variant must be initialised before the call, because the failure path clears it whether
    // or not GetField wrote to it.
    VARIANT v;
    VariantInit(&v);
    HRESULT hr = ri->GetField(rec, field, &v);
    if (hr != S_OK) {
        VariantClear(&v);
        return Status(result, hr);
    }
    // On success v is handed to the record and is not cleared here.
    result.SetVariant(v);
    return MORVEL_RESULT_RECORD;
}

static int RecordGetGuidCase(MorvelCall &call, MorvelResult &result)
{
    IRecordInfo *ri;
    if (!Record(call, &ri) || !Exactly(call, 0))
        return TCL_ERROR;
    // Read only after S_OK, so it needs no starting value.
    GUID guid;
    HRESULT hr = ri->GetGuid(&guid);
    if (hr != S_OK)
        return Status(result, hr);
    result.SetGuid(guid);
    return MORVEL_RESULT_RECORD;
}

static int RecordGetNameCase(MorvelCall &call, MorvelResult &result)
{
    IRecordInfo *ri;
    if (!Record(call, &ri) || !Exactly(call, 0))
        return TCL_ERROR;
    BSTR name = nullptr;
    HRESULT hr = ri->GetName(&name);
    // Text frees the name on both paths, so nothing is left to do here.
    return Text(call, result, hr, name);
}

static int RecordGetSizeCase(MorvelCall &call, MorvelResult &result)
{
    IRecordInfo *ri;
    if (!Record(call, &ri) || !Exactly(call, 0))
        return TCL_ERROR;
    ULONG size = 0;
    HRESULT hr = ri->GetSize(&size);
    return Int32(result, hr, (int)size);
}

static int RecordGetTypeInfoCase(MorvelCall &call, MorvelResult &result)
{
    IRecordInfo *ri;
    if (!Record(call, &ri) || !Exactly(call, 0))
        return TCL_ERROR;
    ITypeInfo *ti = nullptr;
    HRESULT hr = ri->GetTypeInfo(&ti);
    return Interface(result, hr, ti, "ITypeInfo");
}

static int IsMatchingTypeCase(MorvelCall &call, MorvelResult &result)
{
    IRecordInfo *ri, *other;
    if (!Record(call, &ri) || !Exactly(call, 1) ||
        TclToOpaque(call.interp, call.argv[0], &other, "IRecordInfo") != TCL_OK)
        return TCL_ERROR;
    // The frame vouches only for the first interface pointer; this second one comes straight from
    // a word and can be null, so it gets its own test before it is passed on.
    if (other == nullptr)
        return RaiseExtensionError(call.interp, "NULL interface pointer.",
                                   MORVEL_ERROR_INVALID_ARGS);
    result.SetInt(RK_INT32, (int)ri->IsMatchingType(other));
    return MORVEL_RESULT_RECORD;
}

/* The one record word of 507, 510, 511 and 512. */
static bool RecordAndPtr(MorvelCall &call, IRecordInfo **ri, void **rec)
{
    // Stops at the first failure, whose message stays in the interpreter. The record pointer is
    // not checked against the record type, so the script must pair the two correctly.
    return Record(call, ri) && Exactly(call, 1) && RecordPtr(call, call.argv[0], rec);
}

static int RecordClearCase(MorvelCall &call, MorvelResult &result)
{
    IRecordInfo *ri;
    void *rec;
    if (!RecordAndPtr(call, &ri, &rec))
        return TCL_ERROR;
    // Releases what the fields hold but leaves the record's memory allocated; code 511 is the one
    // that gives up the memory too.
    return Status(result, ri->RecordClear(rec));
}

static int RecordCopyCase(MorvelCall &call, MorvelResult &result)
{
    IRecordInfo *ri;
    void *src, *dst;
    if (!Record(call, &ri) || !Exactly(call, 2) || !RecordPtr(call, call.argv[0], &src) ||
        !RecordPtr(call, call.argv[1], &dst))
        return TCL_ERROR;
    // Source first, destination second. The destination must already be a record of this type,
    // because the call copies into it and allocates no new one.
    return Status(result, ri->RecordCopy(src, dst));
}

static int RecordCreateCase(MorvelCall &call, MorvelResult &result)
{
    IRecordInfo *ri;
    if (!Record(call, &ri))
        return TCL_ERROR;
    // There is no HRESULT to test, so a failed allocation can show only as a null pointer. The
    // script owns the record and gives it back with code 511.
    result.SetPtr(RK_VOIDPTR, ri->RecordCreate());
    return MORVEL_RESULT_RECORD;
}

static int RecordCreateCopyCase(MorvelCall &call, MorvelResult &result)
{
    IRecordInfo *ri;
    void *src, *copy = nullptr;
    if (!RecordAndPtr(call, &ri, &src))
        return TCL_ERROR;
    HRESULT hr = ri->RecordCreateCopy(src, &copy);
    if (hr != S_OK)
        return Status(result, hr);
    // A new record like that of code 509, so the script has to destroy it in the same way.
    result.SetPtr(RK_VOIDPTR, copy);
    return MORVEL_RESULT_RECORD;
}

static int RecordDestroyCase(MorvelCall &call, MorvelResult &result)
{
    IRecordInfo *ri;
    void *rec;
    if (!RecordAndPtr(call, &ri, &rec))
        return TCL_ERROR;
    // Frees the record itself, after which the script's pointer is dead and must not go to any
    // other record code.
    return Status(result, ri->RecordDestroy(rec));
}

static int RecordInitCase(MorvelCall &call, MorvelResult &result)
{
    IRecordInfo *ri;
    void *rec;
    if (!RecordAndPtr(call, &ri, &rec))
        return TCL_ERROR;
    // Sets the fields to their initial state without releasing earlier contents, so it is meant
    // for fresh memory; a record in use is emptied with code 507.
    return Status(result, ri->RecordInit(rec));
}

static int GetFieldNamesCase(MorvelCall &call, MorvelResult &result)
{
    IRecordInfo *ri;
    if (!Record(call, &ri) || !Exactly(call, 0))
        return TCL_ERROR;
    BSTR names[50];
    // Goes in as the room in the array and comes back as the number of names: a record with three
    // fields leaves 3 here.
    ULONG n = 50;
    HRESULT hr = ri->GetFieldNames(&n, names);
    if (hr != S_OK)
        return Status(result, hr);
    // Limits the loop to the array's 50 entries, whatever count comes back.
    result.SetObj(BSTRList(names, n > 50 ? 50 : (UINT)n));
    return MORVEL_RESULT_RECORD;
}

/* ---- ITypeComp (1401) --------------------------------------------------- */

/* NAME HASHVAL FLAGS */
static int BindCase(MorvelCall &call, MorvelResult &)
{
    ITypeComp *tc;
    WCHAR *name;
    int hash;
    WORD flags;
    if (!Ifc(call, "ITypeComp", &tc) ||
        MorvelGetArgs(call.interp, call.argc, call.argv, WStr(&name), Int(&hash),
                      Word16(&flags), End()) != TCL_OK)
        return TCL_ERROR;
    ITypeInfo *ti = nullptr;
    // A name that is not found is no failure for Bind: it returns S_OK and DESCKIND_NONE. The
    // outputs therefore start with defined values, which are passed on in that case.
    DESCKIND kind = DESCKIND_NONE;
    BINDPTR bp;
    // BINDPTR is a union of pointers, so clearing one member clears them all.
    bp.lpfuncdesc = nullptr;
    HRESULT hr = tc->Bind(name, (ULONG)hash, flags, &ti, &kind, &bp);
    if (hr != S_OK)
        return RaiseComError(call.interp, hr, nullptr, nullptr);
    // The form of the result depends on kind, which says which member of bp is valid, so the three
    // values must stay together. The helper sets the interpreter's result, hence no record.
    return MorvelSetBindResult(call.interp, ti, kind, bp);
}

/* ---- Library functions (10001-10013) ------------------------------------ */

/* The words after the code: library functions take no interface pointer. */
static int LibArgc(const MorvelCall &call) { return call.objc - 1; }
// objv[0] is the code itself. With a code and two arguments objc is 3, LibArgc gives 2 and
// LibArgv(call)[0] is the first argument.
static Tcl_Obj *const *LibArgv(const MorvelCall &call) { return call.objv + 1; }

// The counterpart of Exactly for library functions. Exactly would not do, as argc leaves out the
// word that the other codes use for the interface pointer.
static bool LibExactly(MorvelCall &call, int n)
{
    if (LibArgc(call) == n)
        return true;
    BadArgCount(call);
    return false;
}

static int CreateFileMonikerCase(MorvelCall &call, MorvelResult &result)
{
    IMoniker *mk = nullptr;
    HRESULT hr = CreateFileMoniker((LPCOLESTR)Tcl_GetUnicode(LibArgv(call)[0]), &mk);
    return Interface(result, hr, mk, "IMoniker");
}

static int CreateBindCtxCase(MorvelCall &call, MorvelResult &result)
{
    int reserved;
    if (Tcl_GetIntFromObj(call.interp, LibArgv(call)[0], &reserved) != TCL_OK)
        return TCL_ERROR;
    IBindCtx *bc = nullptr;
    // The integer is passed on as given, so it is COM that judges a value other than 0, and its
    // answer comes back as the status.
    HRESULT hr = CreateBindCtx((DWORD)reserved, &bc);
    return Interface(result, hr, bc, "IBindCtx");
}

static int GetRecordInfoFromGuidsCase(MorvelCall &call, MorvelResult &result)
{
    GUID lib, type;
    int major, minor, lcid;
    // The version numbers are full integers here, as this function takes them as ULONG; the
    // registry functions below take 16-bit ones and use RegLibArgs.
    if (MorvelGetArgs(call.interp, LibArgc(call), LibArgv(call), ArgVar<GUID>(&lib, TclToGUID),
                      Int(&major), Int(&minor), Int(&lcid), ArgVar<GUID>(&type, TclToGUID),
                      End()) != TCL_OK)
        return TCL_ERROR;
    IRecordInfo *ri = nullptr;
    HRESULT hr = GetRecordInfoFromGuids(lib, (ULONG)major, (ULONG)minor, (LCID)lcid, type, &ri);
    return Interface(result, hr, ri, "IRecordInfo");
}

/* LIBGUID MAJOR MINOR LCID, the versions 16-bit. */
static int RegLibArgs(MorvelCall &call, GUID *lib, WORD *major, WORD *minor, int *lcid)
{
    // Shared by codes 10004 to 10006. Every output is filled in only when TCL_OK is returned, so
    // callers must test that before using them.
    return MorvelGetArgs(call.interp, LibArgc(call), LibArgv(call), ArgVar<GUID>(lib, TclToGUID),
                         Word16(major), Word16(minor), Int(lcid), End());
}

static int QueryPathOfRegTypeLibCase(MorvelCall &call, MorvelResult &result)
{
    GUID lib;
    WORD major, minor;
    int lcid;
    if (RegLibArgs(call, &lib, &major, &minor, &lcid) != TCL_OK)
        return TCL_ERROR;
    BSTR path = nullptr;
    HRESULT hr = QueryPathOfRegTypeLib(lib, major, minor, (LCID)lcid, &path);
    // The path arrives as a BSTR owned by this case, and Text converts and frees it.
    return Text(call, result, hr, path);
}

/* The 64-bit registration is the one this module's process makes and
 * sees: a SYS_WIN32 call would leave it in place. */
static int UnRegisterTypeLibCase(MorvelCall &call, MorvelResult &result)
{
    GUID lib;
    WORD major, minor;
    int lcid;
    if (RegLibArgs(call, &lib, &major, &minor, &lcid) != TCL_OK)
        return TCL_ERROR;
    return Status(result, UnRegisterTypeLib(lib, major, minor, (LCID)lcid, SYS_WIN64));
}

static int LoadRegTypeLibCase(MorvelCall &call, MorvelResult &result)
{
    GUID lib;
    WORD major, minor;
    int lcid;
    if (RegLibArgs(call, &lib, &major, &minor, &lcid) != TCL_OK)
        return TCL_ERROR;
    ITypeLib *tl = nullptr;
    HRESULT hr = LoadRegTypeLib(lib, major, minor, (LCID)lcid, &tl);
    // The loaded library carries one reference, which the script must release with code 1.
    return Interface(result, hr, tl, "ITypeLib");
}

static int LoadTypeLibExCase(MorvelCall &call, MorvelResult &result)
{
    // The registration kind decides whether loading also registers the library, so this call can
    // change the registry.
    int kind;
    if (!LibExactly(call, 2) || Tcl_GetIntFromObj(call.interp, LibArgv(call)[1], &kind) != TCL_OK)
        return TCL_ERROR;
    ITypeLib *tl = nullptr;
    int len;
    // The length is in characters without the terminator. With MAX_PATH at 260, a path of 259
    // still fits and one of 260 is refused; tl then stays null and Interface reports the error
    // code.
    const WCHAR *path = (const WCHAR *)Tcl_GetUnicodeFromObj(LibArgv(call)[0], &len);
    /* The loader keeps the path in a MAX_PATH buffer (Wine's overruns it). */
    HRESULT hr = len >= MAX_PATH ? HRESULT_FROM_WIN32(ERROR_FILENAME_EXCED_RANGE)
                                 : LoadTypeLibEx((LPCOLESTR)path, (REGKIND)kind, &tl);
    return Interface(result, hr, tl, "ITypeLib");
}

/* NAME BINDOPTS IID IFCNAME; bind options must be an empty list. */
static int CoGetObjectCase(MorvelCall &call, MorvelResult &result)
{
    const WCHAR *name;
    Tcl_Obj *opts;
    GUID iid;
    const char *ifcname;
    if (MorvelGetArgs(call.interp, LibArgc(call), LibArgv(call), WStr(&name), Obj(&opts),
                      ArgVar<GUID>(&iid, TclToGUID), Str(&ifcname), End()) != TCL_OK)
        return TCL_ERROR;
    int n;
    // The null interpreter suppresses Tcl's own list message, so a malformed list and a filled one
    // give the same error below.
    if (Tcl_ListObjLength(nullptr, opts, &n) != TCL_OK || n != 0) {
        Tcl_SetObjResult(call.interp, Tcl_NewStringObj(
            "Bind options are not supported for CoGetOjbect and must be specified as empty.",
            -1));
        return TCL_ERROR;
    }
    void *p = nullptr;
    // The null pointer selects the default bind options, which is all that an empty list can mean.
    HRESULT hr = CoGetObject(name, nullptr, iid, &p);
    // As in QueryInterfaceCase, the name is only a label and has to match the IID that was asked
    // for.
    return Interface(result, hr, p, ifcname);
}

static int GetActiveObjectCase(MorvelCall &call, MorvelResult &result)
{
    GUID clsid;
    if (!LibExactly(call, 1) || TclToGUID(call.interp, LibArgv(call)[0], &clsid) != TCL_OK)
        return TCL_ERROR;
    IUnknown *unk = nullptr;
    // The second parameter is reserved and must be null. The object comes back as a plain
    // IUnknown, so the script needs code 3 to reach another interface.
    HRESULT hr = GetActiveObject(clsid, nullptr, &unk);
    return Interface(result, hr, unk, "IUnknown");
}

static int ProgIDFromCLSIDCase(MorvelCall &call, MorvelResult &result)
{
    GUID clsid;
    if (!LibExactly(call, 1) || TclToGUID(call.interp, LibArgv(call)[0], &clsid) != TCL_OK)
        return TCL_ERROR;
    LPOLESTR progid = nullptr;
    HRESULT hr = ProgIDFromCLSID(clsid, &progid);
    if (hr != S_OK) {
        // CoTaskMemFree accepts null, so this holds whether or not the failed call set the
        // pointer.
        CoTaskMemFree(progid);
        return Status(result, hr);
    }
    // The text was allocated by COM's task allocator, not as a BSTR, so it goes into the record
    // under its own kind and cannot pass through Text.
    result.SetPtr(RK_TASKMEM_TEXT, progid);
    return MORVEL_RESULT_RECORD;
}

static int CLSIDFromProgIDCase(MorvelCall &call, MorvelResult &result)
{
    if (!LibExactly(call, 1))
        return TCL_ERROR;
    GUID clsid;
    // Looks the name up in the registry, so the same text can succeed on one machine and fail on
    // another.
    HRESULT hr = CLSIDFromProgID((LPCOLESTR)Tcl_GetUnicode(LibArgv(call)[0]), &clsid);
    if (hr != S_OK)
        return Status(result, hr);
    result.SetGuid(clsid);
    return MORVEL_RESULT_RECORD;
}

/* CLSID OUTER CLSCTX IID IFCNAME */
static int CoCreateInstanceCase(MorvelCall &call, MorvelResult &result)
{
    GUID clsid, iid;
    IUnknown *outer;
    int clsctx;
    const char *ifcname;
    // A null outer pointer is the normal case and means no aggregation. With an outer object COM
    // requires the IID to be that of IUnknown.
    if (MorvelGetArgs(call.interp, LibArgc(call), LibArgv(call), ArgVar<GUID>(&clsid, TclToGUID),
                      Opaque(&outer, "IUnknown"), Int(&clsctx), ArgVar<GUID>(&iid, TclToGUID),
                      Str(&ifcname), End()) != TCL_OK)
        return TCL_ERROR;
    void *p = nullptr;
    HRESULT hr = CoCreateInstance(clsid, outer, (DWORD)clsctx, iid, &p);
    return Interface(result, hr, p, ifcname);
}

static int ValidIIDCase(MorvelCall &call, MorvelResult &result)
{
    if (!LibExactly(call, 1))
        return TCL_ERROR;
    GUID guid;
    HRESULT hr = CLSIDFromString((LPCOLESTR)Tcl_GetUnicode(LibArgv(call)[0]), &guid);
    // A failed conversion is an answer here and not an error: the result is 0, and the HRESULT and
    // the GUID are dropped. Only a wrong word count raises an error.
    result.SetInt(RK_BOOLEAN, hr == NOERROR);
    return MORVEL_RESULT_RECORD;
}

/* ---- The tables --------------------------------------------------------- */

static const MorvelCase com_cases[] = {
    MORVEL_COM_CASE(1, ReleaseCase, "IFC -> integer: the count returned (no HRESULT)"),
    MORVEL_COM_CASE(2, AddRefCase, "IFC -> integer: the count returned"),
    MORVEL_COM_CASE(3, QueryInterfaceCase, "IFC IID, NAME -> opaque pointer of type NAME"),
    MORVEL_COM_CASE(4, OleRunCase, "IFC -> HRESULT only"),
    MORVEL_COM_CASE(101, GetTypeInfoCountCase, "IFC -> integer"),
    MORVEL_COM_CASE(102, DispatchGetTypeInfoCase, "IFC ITINFO, LCID (integers, parser) -> \"ITypeInfo\""),
    MORVEL_COM_CASE(103, DispatchGetIDsOfNamesCase, "IFC NAMES (list), LCID (integer) -> name/DISPID list"),
    MORVEL_COM_CASE(301, GetRefTypeOfImplTypeCase, "IFC ?INDEX? -> integer (HREFTYPE)"),
    MORVEL_COM_CASE(302, GetRefTypeInfoCase, "IFC ?HREFTYPE? -> \"ITypeInfo\""),
    MORVEL_COM_CASE(303, GetTypeCompCase, "IFC ?ignored? -> \"ITypeComp\""),
    MORVEL_COM_CASE(304, GetContainingTypeLibCase, "IFC ?ignored? -> list: \"ITypeLib\" pointer, index"),
    MORVEL_COM_CASE(305, TypeInfoGetDocumentationCase, "IFC ?MEMID? -> list: name, doc string, help context, help file"),
    MORVEL_COM_CASE(306, GetImplTypeFlagsCase, "IFC ?INDEX? -> integer"),
    MORVEL_COM_CASE(307, GetRecordInfoFromTypeInfoCase, "IFC ?ignored? -> \"IRecordInfo\""),
    MORVEL_COM_CASE(308, GetNamesCase, "IFC ?MEMID? -> list of names"),
    MORVEL_COM_CASE(309, GetTypeAttrCase, "IFC ?ignored? -> TYPEATTR list"),
    MORVEL_COM_CASE(310, GetFuncDescCase, "IFC ?INDEX? -> FUNCDESC list"),
    MORVEL_COM_CASE(311, GetVarDescCase, "IFC ?INDEX? -> VARDESC list"),
    MORVEL_COM_CASE(399, TypeInfoGetIDsOfNamesCase, "IFC NAMES -> name/member-id list"),
    MORVEL_COM_CASE(401, TypeLibGetDocumentationCase, "IFC INDEX -> list as 305"),
    MORVEL_COM_CASE(402, TypeLibGetTypeInfoCountCase, "IFC -> integer (no HRESULT)"),
    MORVEL_COM_CASE(403, GetTypeInfoTypeCase, "IFC INDEX -> integer (TYPEKIND)"),
    MORVEL_COM_CASE(404, TypeLibGetTypeInfoCase, "IFC INDEX -> \"ITypeInfo\""),
    MORVEL_COM_CASE(405, GetTypeInfoOfGuidCase, "IFC GUID -> \"ITypeInfo\""),
    MORVEL_COM_CASE(406, GetLibAttrCase, "IFC -> TLIBATTR list"),
    MORVEL_COM_CASE(407, RegisterTypeLibCase, "IFC PATH, HELPDIR -> HRESULT only"),
    MORVEL_COM_CASE(501, GetFieldCase, "IFC RECORD (opaque pointer, any type), FIELD -> the field's typed value (typed value); an interface pointer held by value in the field..."),
    MORVEL_COM_CASE(502, RecordGetGuidCase, "IFC -> GUID string"),
    MORVEL_COM_CASE(503, RecordGetNameCase, "IFC -> string"),
    MORVEL_COM_CASE(504, RecordGetSizeCase, "IFC -> integer"),
    MORVEL_COM_CASE(505, RecordGetTypeInfoCase, "IFC -> \"ITypeInfo\""),
    MORVEL_COM_CASE(506, IsMatchingTypeCase, "IFC OTHER (\"IRecordInfo\") -> integer of the returned BOOL (no HRESULT)"),
    MORVEL_COM_CASE(507, RecordClearCase, "IFC RECORD (any type) -> HRESULT only"),
    MORVEL_COM_CASE(508, RecordCopyCase, "IFC SOURCE, DEST (any type) -> HRESULT only"),
    MORVEL_COM_CASE(509, RecordCreateCase, "IFC -> \"void*\" pointer (no HRESULT)"),
    MORVEL_COM_CASE(510, RecordCreateCopyCase, "IFC SOURCE -> \"void*\" pointer"),
    MORVEL_COM_CASE(511, RecordDestroyCase, "IFC RECORD -> HRESULT only"),
    MORVEL_COM_CASE(512, RecordInitCase, "IFC RECORD -> HRESULT only"),
    MORVEL_COM_CASE(513, GetFieldNamesCase, "IFC -> list of names"),
    MORVEL_COM_CASE(1401, BindCase, "IFC NAME (string), HASHVAL (integer), FLAGS (16-bit) -> bind result"),
    MORVEL_COM_CASE(10001, CreateFileMonikerCase, "PATH -> \"IMoniker\""),
    MORVEL_COM_CASE(10002, CreateBindCtxCase, "RESERVED (integer) -> \"IBindCtx\""),
    MORVEL_COM_CASE(10003, GetRecordInfoFromGuidsCase, "LIBGUID, MAJOR, MINOR, LCID, TYPEGUID -> \"IRecordInfo\""),
    MORVEL_COM_CASE(10004, QueryPathOfRegTypeLibCase, "LIBGUID, MAJOR, MINOR (16-bit), LCID -> string (the path)"),
    MORVEL_COM_CASE(10005, UnRegisterTypeLibCase, "LIBGUID, MAJOR, MINOR (16-bit), LCID -> HRESULT only"),
    MORVEL_COM_CASE(10006, LoadRegTypeLibCase, "LIBGUID, MAJOR, MINOR (16-bit), LCID -> \"ITypeLib\""),
    MORVEL_COM_CASE(10007, LoadTypeLibExCase, "PATH, REGKIND (integer) -> \"ITypeLib\""),
    MORVEL_COM_CASE(10008, CoGetObjectCase, "NAME, BINDOPTS, IID, IFCNAME -> opaque pointer of type IFCNAME"),
    MORVEL_COM_CASE(10009, GetActiveObjectCase, "CLSID -> \"IUnknown\""),
    MORVEL_COM_CASE(10010, ProgIDFromCLSIDCase, "CLSID -> string"),
    MORVEL_COM_CASE(10011, CLSIDFromProgIDCase, "PROGID -> GUID string"),
    MORVEL_COM_CASE(10012, CoCreateInstanceCase, "CLSID, OUTER (\"IUnknown\", may be null), CLSCTX (integer), IID, IFCNAME -> opaque pointer of type IFCNAME"),
    MORVEL_COM_CASE(10013, ValidIIDCase, "TEXT -> 0 or 1: 1 when the text converts"),
};
// Nothing else in the file uses this object. Its constructor, run when the module's static objects
// are initialised, is what joins the cases to MORVEL_CALLCOM, so removing it as unused would lose
// every code above.
static MorvelCaseTable com_table(MORVEL_CALLCOM, com_cases);
