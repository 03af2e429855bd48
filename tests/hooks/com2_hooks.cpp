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
 */
#include "tests/hooks/hooks.h"
#include "com/com.h"
#include "com/variant.h"
#include "core/convert.h"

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
    if (unk == nullptr) {
        Tcl_SetResult(interp, (char *)"NULL interface", TCL_STATIC);
        return TCL_ERROR;
    }
    ISupportErrorInfo *sei = nullptr;
    unk->QueryInterface(IID_ISupportErrorInfo, (void **)&sei);
    ICreateErrorInfo *cei = nullptr;
    if (SUCCEEDED(CreateErrorInfo(&cei))) {
        BSTR desc = TclToBSTR(objv[3]);
        cei->SetDescription(desc);
        SysFreeString(desc);
        IErrorInfo *info = nullptr;
        if (SUCCEEDED(cei->QueryInterface(IID_IErrorInfo, (void **)&info))) {
            SetErrorInfo(0, info);
            info->Release();
        }
        cei->Release();
    }
    int rc = RaiseComError(interp, E_FAIL, sei, &iid);
    if (sei)
        sei->Release();
    SetErrorInfo(0, nullptr);
    return rc;
}
static MorvelTestCommand r1("morvel_test::raise_com_error", RaiseComErrorObjCmd);
