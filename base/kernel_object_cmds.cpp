/*
 * kernel_object_cmds.cpp --
 *
 *	The kernel object cases: events, mutexes and semaphores, handle flags
 *	and duplication, the native handle of a Tcl channel, movable global
 *	memory and global atoms. Closing and waiting on handles are cases of
 *	the core (core/core_cases.cpp).
 */
#include "core/dispatch.h"
#include "core/convert.h"
#include "core/getargs.h"
#include "base/case_helpers.h"

using namespace MorvelArg;

/* ---- morvel::Call ------------------------------------------------------ */

/* CreateEvent secattr manual initial name: {handle existed}. The last
 * error is cleared first: only the call's own ERROR_ALREADY_EXISTS may
 * say that a named event was there before. */
static int CreateEventCase(MorvelCall &call, MorvelResult &result)
{
    Tcl_Obj *saobj;
    int manual, initial;
    const WCHAR *name;
    if (MorvelGetArgs(call.interp, call.argc, call.argv, Obj(&saobj), Bool(&manual),
                      Bool(&initial), WStrEmptyNull(&name), End()) != TCL_OK)
        return TCL_ERROR;
    OwnedSecurityAttributes sa;
    if (MorvelCaseSecurityAttributes(call.interp, saobj, &sa) != TCL_OK)
        return TCL_ERROR;
    SetLastError(0);
    HANDLE h = CreateEventW(sa.get(), manual, initial, name);
    bool existed = GetLastError() == ERROR_ALREADY_EXISTS;
    MorvelCaseReleaseKeepingLastError(sa);
    if (h == nullptr) {
        result.SetLastError();
        return MORVEL_RESULT_RECORD;
    }
    Tcl_Obj *elems[2] = {OpaqueToTcl(h, "HANDLE"), Tcl_NewBooleanObj(existed)};
    result.SetObj(Tcl_NewListObj(2, elems));
    return MORVEL_RESULT_RECORD;
}

/* CreateMutex secattr initialowner name */
static int CreateMutexCase(MorvelCall &call, MorvelResult &result)
{
    Tcl_Obj *saobj;
    int owner;
    const WCHAR *name;
    if (MorvelGetArgs(call.interp, call.argc, call.argv, Obj(&saobj), Bool(&owner),
                      WStrEmptyNull(&name), End()) != TCL_OK)
        return TCL_ERROR;
    OwnedSecurityAttributes sa;
    if (MorvelCaseSecurityAttributes(call.interp, saobj, &sa) != TCL_OK)
        return TCL_ERROR;
    HANDLE h = CreateMutexW(sa.get(), owner, name);
    MorvelCaseReleaseKeepingLastError(sa);
    result.SetPtr(RK_HANDLE_OR_ERROR, h);
    return MORVEL_RESULT_RECORD;
}

/* CreateSemaphore secattr initial maximum name */
static int CreateSemaphoreCase(MorvelCall &call, MorvelResult &result)
{
    Tcl_Obj *saobj;
    int initial, maximum;
    const WCHAR *name;
    if (MorvelGetArgs(call.interp, call.argc, call.argv, Obj(&saobj), Int(&initial),
                      Int(&maximum), WStrEmptyNull(&name), End()) != TCL_OK)
        return TCL_ERROR;
    OwnedSecurityAttributes sa;
    if (MorvelCaseSecurityAttributes(call.interp, saobj, &sa) != TCL_OK)
        return TCL_ERROR;
    HANDLE h = CreateSemaphoreW(sa.get(), initial, maximum, name);
    MorvelCaseReleaseKeepingLastError(sa);
    result.SetPtr(RK_HANDLE_OR_ERROR, h);
    return MORVEL_RESULT_RECORD;
}

/* OpenMutex and OpenSemaphore: access inherit name */
static int OpenMutexCase(MorvelCall &call, MorvelResult &result)
{
    int access, inherit;
    const WCHAR *name;
    if (MorvelGetArgs(call.interp, call.argc, call.argv, Int(&access), Bool(&inherit),
                      WStr(&name), End()) != TCL_OK)
        return TCL_ERROR;
    HANDLE h = call.code == 10098 ? OpenMutexW((DWORD)access, inherit, name)
                                  : OpenSemaphoreW((DWORD)access, inherit, name);
    result.SetPtr(RK_HANDLE_OR_ERROR, h);
    return MORVEL_RESULT_RECORD;
}

/* DuplicateHandle sourceprocess source targetprocess access inherit options:
 * the new handle. Without a target process the call only closes the
 * source (DUPLICATE_CLOSE_SOURCE) and makes no handle; that success gives
 * the NULL handle rather than an error. */
static int DuplicateHandleCase(MorvelCall &call, MorvelResult &result)
{
    HANDLE from_process, source, to_process;
    int access, inherit, options;
    if (MorvelGetArgs(call.interp, call.argc, call.argv, Opaque(&from_process, nullptr),
                      Opaque(&source, nullptr), Opaque(&to_process, nullptr), Int(&access),
                      Bool(&inherit), Int(&options), End()) != TCL_OK)
        return TCL_ERROR;
    HANDLE dup = nullptr;
    if (DuplicateHandle(from_process, source, to_process, &dup, (DWORD)access, inherit,
                        (DWORD)options))
        result.SetPtr(to_process ? RK_HANDLE_OR_ERROR : RK_HANDLE_UNLESS_INVALID, dup);
    else
        result.SetLastError();
    return MORVEL_RESULT_RECORD;
}

/* Tcl_GetChannelHandle channel direction: the channel's native handle for
 * reading (direction 0) or writing (any other direction). */
static int GetChannelHandleCase(MorvelCall &call, MorvelResult &result)
{
    const char *name;
    int direction;
    if (MorvelGetArgs(call.interp, call.argc, call.argv, Str(&name), Int(&direction),
                      End()) != TCL_OK)
        return TCL_ERROR;
    Tcl_Channel chan = Tcl_GetChannel(call.interp, name, nullptr);
    if (chan == nullptr) {
        Tcl_ResetResult(call.interp);
        Tcl_SetObjResult(call.interp, Tcl_NewStringObj("Unknown channel", -1));
        return TCL_ERROR;
    }
    ClientData handle = nullptr;
    if (Tcl_GetChannelHandle(chan, direction == 0 ? TCL_READABLE : TCL_WRITABLE, &handle) !=
        TCL_OK) {
        Tcl_SetObjResult(call.interp, Tcl_NewStringObj("Error getting channel handle", -1));
        return TCL_ERROR;
    }
    result.SetObj(OpaqueToTcl(handle, "HANDLE"));
    return MORVEL_RESULT_RECORD;
}

static const MorvelCase call_cases[] = {
    {10008, DuplicateHandleCase, "source process, source handle, target process (handles), access, inherit, options -> the new handle as \"HANDLE\", or the Windows error; failure the Windows error"},
    {10009, GetChannelHandleCase, "channel name, direction ('i': 0 for the read side, otherwise the write side) -> opaque \"HANDLE\"; an unknown channel fails with \"Unknown channel\", a channel without a..."},
    {10097, CreateMutexCase, "security attributes, initial owner, name -> \"HANDLE\", or the Windows error"},
    {10098, OpenMutexCase, "access, inherit, name -> \"HANDLE\", or the Windows error"},
    {10099, OpenMutexCase, "access, inherit, name -> \"HANDLE\", or the Windows error"},
    {10100, CreateSemaphoreCase, "security attributes, initial count, maximum count, name -> \"HANDLE\", or the Windows error"},
    {10122, CreateEventCase, "security attributes, manual reset, initial state, name -> a two-element list: the event as an opaque \"HANDLE\", and a boolean that is true when..."},
};
static MorvelCaseTable call_table(MORVEL_CALL, call_cases);

/* ---- morvel::CallU ----------------------------------------------------- */

/* GlobalAlloc flags size */
static int GlobalAllocCase(MorvelCall &call, MorvelResult &result)
{
    Tcl_WideInt size;
    if (MorvelGetArgs(call.interp, call.argc, call.argv, PtrInt(&size), End()) != TCL_OK)
        return TCL_ERROR;
    result.SetPtr(RK_HGLOBAL_OR_ERROR, GlobalAlloc((UINT)call.num, (SIZE_T)size));
    return MORVEL_RESULT_RECORD;
}

/* GlobalDeleteAtom atom: the status is the last error after the call,
 * which is cleared first because a successful delete need not set it. */
static int GlobalDeleteAtomCase(MorvelCall &call, MorvelResult &result)
{
    SetLastError(0);
    GlobalDeleteAtom((ATOM)(call.num & 0xFFFF));
    result.SetUint(RK_STATUS_CODE, GetLastError());
    return MORVEL_RESULT_RECORD;
}

static const MorvelCase callu_cases[] = {
    {38, GlobalDeleteAtomCase, "atom ('i', low 16 bits used) -> empty, or the Windows error of the status with the last error afterwards"},
    {10001, GlobalAllocCase, "flags, size (wide integer) -> \"HGLOBAL\", or the Windows error"},
};
static MorvelCaseTable callu_table(MORVEL_CALLU, callu_cases);

/* ---- morvel::CallS ----------------------------------------------------- */

static int GlobalAddAtomCase(MorvelCall &call, MorvelResult &result)
{
    ATOM atom = GlobalAddAtomW(call.str);
    if (atom == 0)
        result.SetLastError();
    else
        result.SetInt(RK_INT32, atom);
    return MORVEL_RESULT_RECORD;
}

static const MorvelCase calls_cases[] = {
    {23, GlobalAddAtomCase, "name -> the atom as integer; 0 gives the Windows error"},
};
static MorvelCaseTable calls_table(MORVEL_CALLS, calls_cases);

/* ---- morvel::CallH ----------------------------------------------------- */

static int GetHandleInformationCase(MorvelCall &call, MorvelResult &result)
{
    DWORD flags = 0;
    BOOL ok = GetHandleInformation(call.handle, &flags);
    MorvelCaseIntOrLastError(result, ok, &flags);
    return MORVEL_RESULT_RECORD;
}

/* SetHandleInformation handle mask flags */
static int SetHandleInformationCase(MorvelCall &call, MorvelResult &result)
{
    result.SetInt(RK_OK_UNLESS_FALSE,
                  SetHandleInformation(call.handle, (DWORD)call.num, (DWORD)call.num2));
    return MORVEL_RESULT_RECORD;
}

static int ReleaseMutexCase(MorvelCall &call, MorvelResult &result)
{
    result.SetInt(RK_OK_UNLESS_FALSE, ReleaseMutex(call.handle));
    return MORVEL_RESULT_RECORD;
}

static int SetEventCase(MorvelCall &call, MorvelResult &result)
{
    result.SetInt(RK_OK_UNLESS_FALSE, SetEvent(call.handle));
    return MORVEL_RESULT_RECORD;
}

static int ResetEventCase(MorvelCall &call, MorvelResult &result)
{
    result.SetInt(RK_OK_UNLESS_FALSE, ResetEvent(call.handle));
    return MORVEL_RESULT_RECORD;
}

/* ReleaseSemaphore handle count: the count before the release. */
static int ReleaseSemaphoreCase(MorvelCall &call, MorvelResult &result)
{
    LONG previous = 0;
    BOOL ok = ReleaseSemaphore(call.handle, call.num, &previous);
    MorvelCaseIntOrLastError(result, ok, &previous);
    return MORVEL_RESULT_RECORD;
}

/* GlobalFree handle: NULL back means freed; the handle back means it was
 * not, and the last error says why. A failure that left no error code is
 * still a failure and is reported as 87. */
static int GlobalFreeCase(MorvelCall &call, MorvelResult &result)
{
    SetLastError(0);
    if (GlobalFree((HGLOBAL)call.handle) == nullptr) {
        result.SetUint(RK_STATUS_CODE, 0);
    } else {
        DWORD err = GetLastError();
        result.SetUint(RK_STATUS_CODE, err ? err : ERROR_INVALID_PARAMETER);
    }
    return MORVEL_RESULT_RECORD;
}

/* GlobalUnlock handle: a zero return is a success when the last error is
 * 0 (the block is now unlocked), so the last error is cleared first. */
static int GlobalUnlockCase(MorvelCall &call, MorvelResult &result)
{
    SetLastError(0);
    if (GlobalUnlock((HGLOBAL)call.handle))
        result.SetUint(RK_STATUS_CODE, 0);
    else
        result.SetUint(RK_STATUS_CODE, GetLastError());
    return MORVEL_RESULT_RECORD;
}

static int GlobalSizeCase(MorvelCall &call, MorvelResult &result)
{
    result.SetInt64(RK_UINTPTR, (Tcl_WideInt)GlobalSize((HGLOBAL)call.handle));
    return MORVEL_RESULT_RECORD;
}

static int GlobalLockCase(MorvelCall &call, MorvelResult &result)
{
    result.SetPtr(RK_VOIDPTR_OR_ERROR, GlobalLock((HGLOBAL)call.handle));
    return MORVEL_RESULT_RECORD;
}

static const MorvelCase callh_cases[] = {
    {14, GetHandleInformationCase, "handle -> integer, failure the Windows error"},
    {42, ReleaseMutexCase, "handle -> empty, or the Windows error"},
    {45, GlobalFreeCase, "handle -> empty, or the Windows error of the status: a non-NULL return reports the last error,..."},
    {46, GlobalUnlockCase, "handle -> empty, or the Windows error of the status: a non-zero return succeeds; a zero return..."},
    {47, GlobalSizeCase, "handle -> 64-bit integer"},
    {48, GlobalLockCase, "handle -> \"void*\" pointer_OR_ERROR"},
    {66, SetEventCase, "handle -> empty, or the Windows error"},
    {67, ResetEventCase, "handle -> empty, or the Windows error"},
    {1001, ReleaseSemaphoreCase, "handle, release count -> integer (previous count), failure the Windows error"},
    {2007, SetHandleInformationCase, "handle, mask, flags -> empty, or the Windows error"},
};
static MorvelCaseTable callh_table(MORVEL_CALLH, callh_cases);
