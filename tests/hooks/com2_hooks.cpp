/*
 * com2_hooks.cpp --
 *
 *	Test-only commands for the COM error reports of the task scheduler
 *	families:
 *
 *	  morvel_test::raise_com_error IFC IID DESCRIPTION
 *	      sets the thread's error information to DESCRIPTION, then reports
 *	      E_FAIL through RaiseComError with IFC's ISupportErrorInfo and IID;
 *	      the thread's error information is cleared afterwards
 *	  morvel_test::sink_invoke SINK TEXT NUMBER
 *	      calls SINK's IDispatch::Invoke as an event source does (DISPID 1,
 *	      the arguments TEXT and NUMBER in declared order) while the
 *	      interpreter result is "kept"; returns {result-unchanged hr scode
 *	      description result-vartype} without touching the result before the call
 */
#include "tests/hooks/hooks.h"
#include "com/com.h"
#include "com/variant.h"
#include "core/convert.h"
#include <cstring>

// The description is installed as the thread's error object first, so that it is in place when
// RaiseComError runs. That call's return code goes back to the script unchanged.
static int RaiseComErrorObjCmd(ClientData, Tcl_Interp *interp, int objc, Tcl_Obj *const objv[])
{
    if (objc != 4) {
        Tcl_WrongNumArgs(interp, 1, objv, "IFC IID DESCRIPTION");
        return TCL_ERROR;
    }
    IUnknown *unk;
    GUID iid;
    if (TclToOpaque(interp, objv[1], &unk, nullptr) != TCL_OK ||
        TclToGUID(interp, objv[2], &iid) != TCL_OK)
        return TCL_ERROR;
    // A null pointer can come through the conversion without an error, and QueryInterface on it
    // would crash.
    if (unk == nullptr) {
        Tcl_SetResult(interp, (char *)"NULL interface", TCL_STATIC);
        return TCL_ERROR;
    }
    // The outcome of QueryInterface is not tested: an object without ISupportErrorInfo leaves sei
    // null, and the null is passed on to RaiseComError.
    ISupportErrorInfo *sei = nullptr;
    unk->QueryInterface(IID_ISupportErrorInfo, (void **)&sei);
    ICreateErrorInfo *cei = nullptr;
    if (SUCCEEDED(CreateErrorInfo(&cei))) {
        BSTR desc = TclToBSTR(objv[3]);
        cei->SetDescription(desc);
        SysFreeString(desc);
        IErrorInfo *info = nullptr;
        if (SUCCEEDED(cei->QueryInterface(IID_IErrorInfo, (void **)&info))) {
            // SetErrorInfo takes its own reference, so the object outlives the two Release calls
            // below.
            SetErrorInfo(0, info);
            info->Release();
        }
        cei->Release();
    }
    int rc = RaiseComError(interp, E_FAIL, sei, &iid);
    if (sei)
        sei->Release();
    // The error slot belongs to the thread, not to the interpreter, so a leftover description
    // could show up in a later command's error.
    SetErrorInfo(0, nullptr);
    return rc;
}
static MorvelTestCommand r1("morvel_test::raise_com_error", RaiseComErrorObjCmd);

// A failing Invoke is still TCL_OK here: its HRESULT is data in the returned list. Tcl errors are
// kept for bad arguments and a missing IDispatch.
static int SinkInvokeObjCmd(ClientData, Tcl_Interp *interp, int objc, Tcl_Obj *const objv[])
{
    if (objc != 4) {
        Tcl_WrongNumArgs(interp, 1, objv, "SINK TEXT NUMBER");
        return TCL_ERROR;
    }
    IUnknown *unk;
    int number;
    if (TclToOpaque(interp, objv[1], &unk, nullptr) != TCL_OK ||
        Tcl_GetIntFromObj(interp, objv[3], &number) != TCL_OK)
        return TCL_ERROR;
    IDispatch *disp = nullptr;
    if (unk == nullptr || FAILED(unk->QueryInterface(IID_IDispatch, (void **)&disp))) {
        Tcl_SetResult(interp, (char *)"no IDispatch", TCL_STATIC);
        return TCL_ERROR;
    }
    VARIANT args[2];
    // For "sink_invoke S abc 5", args[0] holds 5 and args[1] holds "abc".
    V_VT(&args[0]) = VT_I4;      /* last declared first */
    V_I4(&args[0]) = number;
    V_VT(&args[1]) = VT_BSTR;
    V_BSTR(&args[1]) = TclToBSTR(objv[2]);
    DISPPARAMS dp = {args, nullptr, 2, 0};
    // Zeroed so that a sink which leaves it alone yields scode 0 and null strings, which
    // SysFreeString accepts.
    EXCEPINFO ei = {};
    VARIANT result;
    VariantInit(&result);
    // A marker type: the last list element is 3 (VT_I4) if the sink never writes its result, and 0
    // (VT_EMPTY) if it merely initialises it.
    V_VT(&result) = VT_I4;
    Tcl_SetObjResult(interp, Tcl_NewStringObj("kept", -1));
    HRESULT hr = disp->Invoke(1, IID_NULL, LOCALE_USER_DEFAULT, DISPATCH_METHOD, &dp, &result,
                              &ei, nullptr);
    // Must be read before the list replaces the interpreter result below.
    bool kept = strcmp(Tcl_GetStringResult(interp), "kept") == 0;
    disp->Release();
    SysFreeString(V_BSTR(&args[1]));
    // The description is converted here, before its BSTR is freed.
    Tcl_Obj *out[5] = {Tcl_NewBooleanObj(kept), Tcl_NewIntObj((int)hr), Tcl_NewIntObj((int)ei.scode),
                       BSTRToTcl(ei.bstrDescription), Tcl_NewIntObj(V_VT(&result))};
    SysFreeString(ei.bstrSource);
    SysFreeString(ei.bstrDescription);
    SysFreeString(ei.bstrHelpFile);
    Tcl_SetObjResult(interp, Tcl_NewListObj(5, out));
    return TCL_OK;
}
static MorvelTestCommand r2("morvel_test::sink_invoke", SinkInvokeObjCmd);

// The HRESULT travels back as the thread's exit code, since both are 32 bits wide.
static DWORD WINAPI InvokeThread(void *arg)
{
    IDispatch *disp = static_cast<IDispatch *>(arg);
    DISPPARAMS dp = {nullptr, nullptr, 0, 0};
    return (DWORD)disp->Invoke(1, IID_NULL, LOCALE_USER_DEFAULT, DISPATCH_METHOD, &dp, nullptr,
                               nullptr, nullptr);
}

// Calls the sink from a second thread with no arguments and no places for a result or exception.
// The waiting thread pumps no messages, so a sink that needs it to answer would block forever.
static int SinkInvokeElsewhereObjCmd(ClientData, Tcl_Interp *interp, int objc,
                                     Tcl_Obj *const objv[])
{
    if (objc != 2) {
        Tcl_WrongNumArgs(interp, 1, objv, "SINK");
        return TCL_ERROR;
    }
    IUnknown *unk;
    if (TclToOpaque(interp, objv[1], &unk, nullptr) != TCL_OK)
        return TCL_ERROR;
    IDispatch *disp = nullptr;
    if (unk == nullptr || FAILED(unk->QueryInterface(IID_IDispatch, (void **)&disp))) {
        Tcl_SetResult(interp, (char *)"no IDispatch", TCL_STATIC);
        return TCL_ERROR;
    }
    // The new thread borrows this reference, which holds because disp is released after the wait.
    HANDLE thread = CreateThread(nullptr, 0, InvokeThread, disp, 0, nullptr);
    // Reported as it stands if no thread can be created; E_FAIL reads as -2147467259 in the
    // script.
    DWORD hr = (DWORD)E_FAIL;
    if (thread) {
        WaitForSingleObject(thread, INFINITE);
        GetExitCodeThread(thread, &hr);
        CloseHandle(thread);
    }
    disp->Release();
    Tcl_SetObjResult(interp, Tcl_NewIntObj((int)hr));
    return TCL_OK;
}
static MorvelTestCommand r3("morvel_test::sink_invoke_elsewhere", SinkInvokeElsewhereObjCmd);
