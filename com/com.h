/*
 * com.h --
 *
 *	Pieces of the COM interface dispatcher shared by its families.
 *
 *	A family is a static case table for MORVEL_CALLCOM (core/dispatch.h);
 *	each case runs under MORVEL_COM_CASE, which keeps a fault in a call
 *	through a bad interface pointer from ending the process:
 *
 *	    static const MorvelCase moniker_cases[] = {
 *	        MORVEL_COM_CASE(601, MonikerGetDisplayNameCase),
 *	    };
 *	    static MorvelCaseTable moniker_table(MORVEL_CALLCOM, moniker_cases);
 *
 *	A guarded case must take its scratch memory from call.Scratch() (the
 *	frame pops it even when a fault abandoned the case), never from a
 *	ScratchFrame of its own.
 */
#pragma once

#include "core/dispatch.h"
#include "core/result.h"
#include <oaidl.h>

/* Runs CASE under a structured-exception guard; a fault becomes the error
 * "Exception 0x... in COM call: invalid interface or memory pointer". */
int MorvelRunGuardedCase(MorvelCaseFn fn, MorvelCall &call, MorvelResult &result);
template <MorvelCaseFn F>
inline int MorvelGuardedCase(MorvelCall &call, MorvelResult &result)
{
    return MorvelRunGuardedCase(F, call, result);
}
#define MORVEL_COM_CASE(code, fn, ...) {code, MorvelGuardedCase<fn>, __VA_ARGS__}

/* Reports HR as a Windows error. With both ERRINFO_SOURCE and IID given and
 * the object supporting error information for IID, the description of the
 * thread's IErrorInfo is the errorCode's extra element. Returns
 * TCL_ERROR. */
int RaiseComError(Tcl_Interp *interp, HRESULT hr, ISupportErrorInfo *errinfo_source,
                  const IID *iid);

/* Sets the result to {name id ...} for the NAMES list: IFC_KIND 0 calls
 * IDispatch::GetIDsOfNames (with LCID), 1 ITypeInfo::GetIDsOfNames.
 * Scratch memory comes from CALL. */
int MorvelGetIDsOfNamesHelper(MorvelCall &call, void *ifc, Tcl_Obj *names, LCID lcid,
                              int ifc_kind);

/* Creates morvel::IDispatch_Invoke with CTX as its client data. */
