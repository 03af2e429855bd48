/*
 * com_hooks.cpp --
 *
 *	Test-only access to the automation value conversions, and the native
 *	floors of the COM benchmarks:
 *	  morvel_test::to_vartype VALUE         TclToVartype
 *	  morvel_test::variant VT VALUE         TclToVariant then VariantToTcl:
 *	                                        {typed value-only}
 *	  morvel_test::variant_sample NAME      VariantToTcl of a fixed VARIANT
 *	                                        (see Samples): {typed value-only}
 *	  morvel_test::list_safearray VT LIST   TclListToSafeArray, converted back
 *	  morvel_test::typedesc NAME            ObjFromTYPEDESC of a fixed sample
 *	  morvel_test::heap_bytes               bytes in use in the process heap
 *	  morvel_test::bench_invoke DISP DISPID N
 *	                                        microseconds of N native Invoke
 *	                                        calls passing the integer 7
 *	  morvel_test::bench_sa_to_list N       microseconds of SafeArrayToTcl over
 *	                                        N doubles {conversion floor}
 *	  morvel_test::bench_list_to_sa LIST    microseconds of TclListToSafeArray
 */
#include "tests/hooks/hooks.h"
#include "com/typeinfo.h"
#include "com/variant.h"
#include <cstring>

// Returns TCL_ERROR so that a caller can report and leave in one statement. The 1 keeps the
// command name in the message.
static int Usage(Tcl_Interp *interp, Tcl_Obj *const objv[], const char *args)
{
    Tcl_WrongNumArgs(interp, 1, objv, args);
    return TCL_ERROR;
}

// Scales the performance counter to microseconds: a count of 25,000,000 at 10,000,000 ticks per
// second gives 2,500,000. The starting point is arbitrary, so only the difference of two calls
// means anything.
static double Microseconds()
{
    // The frequency is fixed while the system runs, so it is asked for once; zero marks it as not
    // yet known.
    static LARGE_INTEGER freq;
    if (freq.QuadPart == 0)
        QueryPerformanceFrequency(&freq);
    LARGE_INTEGER now;
    QueryPerformanceCounter(&now);
    return (double)now.QuadPart * 1e6 / (double)freq.QuadPart;
}

/* {typed value-only} of VAR. */
static Tcl_Obj *BothForms(const VARIANT *var)
{
    // Braced initialisers run left to right, so the typed form is built first. VAR is only read,
    // and freeing what it holds stays with the caller.
    Tcl_Obj *elems[2] = {VariantToTcl(var, false), VariantToTcl(var, true)};
    return Tcl_NewListObj(2, elems);
}

// The answer is the bare VARTYPE number, for example 3 for VT_I4 or 8 for VT_BSTR.
static int ToVartypeObjCmd(ClientData, Tcl_Interp *interp, int objc, Tcl_Obj *const objv[])
{
    if (objc != 2)
        return Usage(interp, objv, "VALUE");
    VARTYPE vt;
    if (TclToVartype(interp, objv[1], &vt) != TCL_OK)
        return TCL_ERROR;
    Tcl_SetObjResult(interp, Tcl_NewIntObj(vt));
    return TCL_OK;
}
static MorvelTestCommand r1("morvel_test::to_vartype", ToVartypeObjCmd);

static int VariantObjCmd(ClientData, Tcl_Interp *interp, int objc, Tcl_Obj *const objv[])
{
    int vt;
    if (objc != 3)
        return Usage(interp, objv, "VT VALUE");
    if (Tcl_GetIntFromObj(interp, objv[1], &vt) != TCL_OK)
        return TCL_ERROR;
    VARIANT v;
    if (TclToVariant(interp, objv[2], (VARTYPE)vt, &v) != TCL_OK)
        return TCL_ERROR;
    // Both conversions must be finished before the string is cleared below, as they read it
    // through v.
    Tcl_SetObjResult(interp, BothForms(&v));
    /* Interfaces were borrowed from the script: only strings are ours. */
    if (V_VT(&v) == VT_BSTR)
        VariantClear(&v);
    return TCL_OK;
}
static MorvelTestCommand r2("morvel_test::variant", VariantObjCmd);

/* Samples: VARIANTs a script cannot make through TclToVariant. */
static int VariantSampleObjCmd(ClientData, Tcl_Interp *interp, int objc, Tcl_Obj *const objv[])
{
    if (objc != 2)
        return Usage(interp, objv, "NAME");
    const char *name = Tcl_GetString(objv[1]);
    VARIANT v, inner;
    // v starts as VT_EMPTY, which is already the whole of the "empty" sample. The by-reference
    // samples point v at inner, text or number, which therefore live in the function's scope and
    // not in a branch.
    VariantInit(&v);
    VariantInit(&inner);
    // The explicit length keeps the NUL in the middle: a conversion that stopped at the first NUL
    // would give "a" and not three characters. The string is allocated whichever sample is asked
    // for, so both ways out free it.
    BSTR text = SysAllocStringLen(L"a\0b", 3);
    LONG number = 0;
    SAFEARRAY *psa = nullptr;
    Tcl_Obj *result = nullptr;

    if (strcmp(name, "empty") == 0) {
    } else if (strcmp(name, "null") == 0) {
        V_VT(&v) = VT_NULL;
    } else if (strcmp(name, "i1_255") == 0) {
        V_VT(&v) = VT_I1;
        // The same byte as in ui1_255, but CHAR is signed, so this one is -1 and the other 255.
        V_I1(&v) = (CHAR)0xFF;
    } else if (strcmp(name, "ui1_255") == 0) {
        V_VT(&v) = VT_UI1;
        V_UI1(&v) = 255;
    } else if (strcmp(name, "ui4_max") == 0) {
        V_VT(&v) = VT_UI4;
        // 4294967295 does not fit a signed 32-bit integer; a conversion through int would show -1.
        V_UI4(&v) = 0xFFFFFFFFu;
    } else if (strcmp(name, "bool_true") == 0) {
        V_VT(&v) = VT_BOOL;
        // VARIANT_TRUE is -1, not 1, so the raw number is not a Tcl-style boolean.
        V_BOOL(&v) = VARIANT_TRUE;
    } else if (strcmp(name, "byref_bstr") == 0) {
        V_VT(&v) = VT_BYREF | VT_BSTR;
        V_BSTRREF(&v) = &text;
    } else if (strcmp(name, "byref_variant") == 0) {
        // Two levels to follow: v refers to inner, and inner holds the 5.
        V_VT(&inner) = VT_I4;
        V_I4(&inner) = 5;
        V_VT(&v) = VT_BYREF | VT_VARIANT;
        V_VARIANTREF(&v) = &inner;
    } else if (strcmp(name, "byref_variant_null") == 0) {
        V_VT(&v) = VT_BYREF | VT_VARIANT;
        V_VARIANTREF(&v) = nullptr;
    } else if (strcmp(name, "byref_i4_null") == 0) {
        V_VT(&v) = VT_BYREF | VT_I4;
        V_I4REF(&v) = nullptr;
    } else if (strcmp(name, "byref_dispatch_null") == 0) {
        // Here the reference is valid and the interface pointer it leads to is null, unlike
        // byref_i4_null, where the reference itself is null.
        static IDispatch *nothing = nullptr;
        V_VT(&v) = VT_BYREF | VT_DISPATCH;
        V_DISPATCHREF(&v) = &nothing;
    } else if (strcmp(name, "byref_array_null") == 0) {
        V_VT(&v) = VT_BYREF | VT_ARRAY | VT_I4;
        V_ARRAYREF(&v) = nullptr;
    } else if (strcmp(name, "byref_i4") == 0) {
        number = -7;
        V_VT(&v) = VT_BYREF | VT_I4;
        V_I4REF(&v) = &number;
    } else if (strcmp(name, "bare_array") == 0) {
        /* A descriptor without a stored element type. */
        if (SUCCEEDED(SafeArrayAllocDescriptor(1, &psa))) {
            // SafeArrayAllocDescriptor leaves the element size and bounds to its caller. With zero
            // elements no data block is needed. If the allocation fails, v stays VT_EMPTY and is
            // converted as such.
            psa->cbElements = 4;
            psa->rgsabound[0].cElements = 0;
            V_VT(&v) = VT_ARRAY | VT_I4;
            V_ARRAY(&v) = psa;
        }
    } else if (strcmp(name, "record_null") == 0) {
        V_VT(&v) = VT_RECORD;
        V_RECORD(&v) = nullptr;
        V_RECORDINFO(&v) = nullptr;
    } else if (strcmp(name, "unsupported") == 0) {
        // VT_INT_PTR is meant for type descriptions and is not a valid VARIANT type. Just the type
        // is set, as there is no value to go with it.
        V_VT(&v) = VT_INT_PTR;
    } else {
        // psa is still null on this path, so the string is the one thing to give back.
        SysFreeString(text);
        Tcl_SetObjResult(interp, Tcl_ObjPrintf("unknown sample \"%s\"", name));
        return TCL_ERROR;
    }
    // Must come before the two frees below, because v may point at text or psa. v itself is never
    // cleared, since it borrows what it points to.
    result = BothForms(&v);
    if (psa)
        SafeArrayDestroyDescriptor(psa);
    SysFreeString(text);
    Tcl_SetObjResult(interp, result);
    return TCL_OK;
}
static MorvelTestCommand r3("morvel_test::variant_sample", VariantSampleObjCmd);

// A round trip: the list becomes a SAFEARRAY of type VT and is turned back at once, so the script
// can compare what went in with what came out. The array belongs to this command and is destroyed
// after the conversion has read it.
static int ListSafeArrayObjCmd(ClientData, Tcl_Interp *interp, int objc, Tcl_Obj *const objv[])
{
    int vt;
    if (objc != 3)
        return Usage(interp, objv, "VT LIST");
    if (Tcl_GetIntFromObj(interp, objv[1], &vt) != TCL_OK)
        return TCL_ERROR;
    SAFEARRAY *psa = TclListToSafeArray(interp, objv[2], (VARTYPE)vt);
    if (psa == nullptr)
        return TCL_ERROR;
    Tcl_SetObjResult(interp, SafeArrayToTcl(psa));
    SafeArrayDestroy(psa);
    return TCL_OK;
}
static MorvelTestCommand r4("morvel_test::list_safearray", ListSafeArrayObjCmd);

// The samples are linked from local variables, so nothing needs freeing, but the descriptions are
// good only until this function returns. For ptr_ptr_bstr the chain is ptr2, then ptr1, then bstr.
static int TypedescObjCmd(ClientData, Tcl_Interp *interp, int objc, Tcl_Obj *const objv[])
{
    if (objc != 2)
        return Usage(interp, objv, "NAME");
    const char *name = Tcl_GetString(objv[1]);
    TYPEDESC bstr{}, ptr1{}, ptr2{}, elem{}, carray{};
    struct {
        ARRAYDESC ad;
        SAFEARRAYBOUND more[1];
    } arr{};
    bstr.vt = VT_BSTR;
    ptr1.vt = VT_PTR;
    ptr1.lptdesc = &bstr;
    ptr2.vt = VT_PTR;
    ptr2.lptdesc = &ptr1;
    // Stays null for the name "null": the last test below rejects other names and lets that one
    // fall through, so ObjFromTYPEDESC is called with a null description.
    const TYPEDESC *td = nullptr;
    if (strcmp(name, "ptr_ptr_bstr") == 0) {
        td = &ptr2;
    } else if (strcmp(name, "carray") == 0) {
        // Describes a one-dimensional C array of ten VT_I4 elements with indexes 0 to 9.
        arr.ad.tdescElem.vt = VT_I4;
        arr.ad.cDims = 1;
        arr.ad.rgbounds[0].lLbound = 0;
        arr.ad.rgbounds[0].cElements = 10;
        carray.vt = VT_CARRAY;
        carray.lpadesc = &arr.ad;
        td = &carray;
    } else if (strcmp(name, "ptr_null") == 0) {
        elem.vt = VT_PTR;
        elem.lptdesc = nullptr;
        td = &elem;
    } else if (strcmp(name, "userdefined") == 0) {
        elem.vt = VT_USERDEFINED;
        elem.hreftype = 1234;
        td = &elem;
    } else if (strcmp(name, "null") != 0) {
        Tcl_SetObjResult(interp, Tcl_ObjPrintf("unknown sample \"%s\"", name));
        return TCL_ERROR;
    }
    Tcl_Obj *obj = ObjFromTYPEDESC(interp, td);
    if (obj == nullptr)
        return TCL_ERROR;
    Tcl_SetObjResult(interp, obj);
    return TCL_OK;
}
static MorvelTestCommand r5("morvel_test::typedesc", TypedescObjCmd);

// Adds up the data sizes of the blocks in use: busy blocks of 16 and 8 bytes around a free one of
// 32 count as 24. Other heaps of the process are not walked.
static int HeapBytesObjCmd(ClientData, Tcl_Interp *interp, int, Tcl_Obj *const[])
{
    HANDLE heap = GetProcessHeap();
    PROCESS_HEAP_ENTRY entry;
    // A null lpData tells HeapWalk to start at the first block.
    entry.lpData = nullptr;
    ULONGLONG busy = 0;
    // Keeps other threads from allocating or freeing while the walk is under way. The result
    // object is created after the unlock, so it is not in the sum.
    HeapLock(heap);
    while (HeapWalk(heap, &entry))
        if (entry.wFlags & PROCESS_HEAP_ENTRY_BUSY)
            busy += entry.cbData;
    HeapUnlock(heap);
    Tcl_SetObjResult(interp, Tcl_NewWideIntObj((Tcl_WideInt)busy));
    return TCL_OK;
}
static MorvelTestCommand r6("morvel_test::heap_bytes", HeapBytesObjCmd);

// Returns the total time for N calls, not the time per call. The first failing call ends the run
// with its HRESULT as the error, and no time is reported.
static int BenchInvokeObjCmd(ClientData, Tcl_Interp *interp, int objc, Tcl_Obj *const objv[])
{
    IDispatch *disp;
    int dispid, n;
    if (objc != 4)
        return Usage(interp, objv, "DISP DISPID N");
    if (TclToIDispatch(interp, objv[1], &disp) != TCL_OK ||
        Tcl_GetIntFromObj(interp, objv[2], &dispid) != TCL_OK ||
        Tcl_GetIntFromObj(interp, objv[3], &n) != TCL_OK)
        return TCL_ERROR;
    if (disp == nullptr)
        return Usage(interp, objv, "DISP DISPID N");
    VARIANT arg, result;
    VariantInit(&arg);
    // An integer owns no memory, so one argument can serve the whole loop without being cleared.
    V_VT(&arg) = VT_I4;
    V_I4(&arg) = 7;
    DISPPARAMS dp = {&arg, nullptr, 1, 0};
    double start = Microseconds();
    for (int i = 0; i < n; ++i) {
        // Each pass starts from an empty result and clears it afterwards, so returned strings or
        // interfaces do not pile up. That upkeep is part of the measured time.
        VariantInit(&result);
        EXCEPINFO ei{};
        UINT argerr = 0;
        HRESULT hr = disp->Invoke(dispid, IID_NULL, 0, DISPATCH_METHOD, &dp, &result, &ei, &argerr);
        if (FAILED(hr))
            return RaiseWindowsError(interp, (DWORD)hr);
        VariantClear(&result);
    }
    Tcl_SetObjResult(interp, Tcl_NewDoubleObj(Microseconds() - start));
    return TCL_OK;
}
static MorvelTestCommand r7("morvel_test::bench_invoke", BenchInvokeObjCmd);

// Times two ways of making a Tcl list from the same doubles: SafeArrayToTcl, and a plain loop over
// the raw data as the floor to compare with.
static int BenchSaToListObjCmd(ClientData, Tcl_Interp *interp, int objc, Tcl_Obj *const objv[])
{
    int n;
    if (objc != 2)
        return Usage(interp, objv, "N");
    if (Tcl_GetIntFromObj(interp, objv[1], &n) != TCL_OK)
        return TCL_ERROR;
    SAFEARRAY *psa = SafeArrayCreateVector(VT_R8, 0, (ULONG)n);
    double *data;
    SafeArrayAccessData(psa, (void **)&data);
    for (int i = 0; i < n; ++i)
        data[i] = i * 0.5;

    double start = Microseconds();
    Tcl_Obj *list = SafeArrayToTcl(psa);
    // A new object has a reference count of zero; taking one reference lets the DecrRefCount below
    // free the list, after the clock has been read.
    Tcl_IncrRefCount(list);
    double convert = Microseconds() - start;
    Tcl_DecrRefCount(list);

    start = Microseconds();
    Tcl_Obj **objs = (Tcl_Obj **)Tcl_Alloc((unsigned)n * sizeof(Tcl_Obj *));
    for (int i = 0; i < n; ++i)
        objs[i] = Tcl_NewDoubleObj(data[i]);
    Tcl_Obj *floor = Tcl_NewListObj(n, objs);
    // The list keeps its own copy of the pointers, so the temporary array can go. Allocating and
    // freeing it both count towards the floor.
    Tcl_Free((char *)objs);
    Tcl_IncrRefCount(floor);
    double floor_us = Microseconds() - start;
    Tcl_DecrRefCount(floor);

    // The lock is held until here because the floor loop reads data directly. It must be dropped
    // first, since SafeArrayDestroy refuses a locked array.
    SafeArrayUnaccessData(psa);
    SafeArrayDestroy(psa);
    Tcl_Obj *elems[2] = {Tcl_NewDoubleObj(convert), Tcl_NewDoubleObj(floor_us)};
    Tcl_SetObjResult(interp, Tcl_NewListObj(2, elems));
    return TCL_OK;
}
static MorvelTestCommand r8("morvel_test::bench_sa_to_list", BenchSaToListObjCmd);

static int BenchListToSaObjCmd(ClientData, Tcl_Interp *interp, int objc, Tcl_Obj *const objv[])
{
    if (objc != 2)
        return Usage(interp, objv, "LIST");
    int n;
    // Asking for the length makes Tcl parse the value as a list before the clock starts, so the
    // parsing of a string is not charged to the conversion.
    if (Tcl_ListObjLength(interp, objv[1], &n) != TCL_OK)
        return TCL_ERROR;
    double start = Microseconds();
    SAFEARRAY *psa = TclListToSafeArray(interp, objv[1], VT_R8);
    // Taken before the null check and the destroy, so neither is in the figure.
    double convert = Microseconds() - start;
    if (psa == nullptr)
        return TCL_ERROR;
    SafeArrayDestroy(psa);
    Tcl_SetObjResult(interp, Tcl_NewDoubleObj(convert));
    return TCL_OK;
}
static MorvelTestCommand r9("morvel_test::bench_list_to_sa", BenchListToSaObjCmd);
