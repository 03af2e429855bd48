/*
 * desktops.cpp --
 *
 *	The window-station and desktop cases: opening, creating, switching,
 *	assigning and closing them, and enumerating stations, the desktops of
 *	a station and the windows of a desktop.
 *
 *	Station and desktop handles are kernel handles that the system checks;
 *	a bad one fails with ERROR_INVALID_HANDLE. Nothing here keeps state.
 */
#include "core/dispatch.h"
#include "core/convert.h"
#include "core/getargs.h"
#include "base/case_helpers.h"

using namespace MorvelArg;

/* Appends each name to the list at DATA and goes on. */
static BOOL CALLBACK CollectName(LPWSTR name, LPARAM data)
{
    // The null interpreter means no error message is kept; the list was made by the calling case
    // and is not shared yet, so the append has nothing to report. The -1 makes Tcl measure the
    // name up to its NUL.
    Tcl_ListObjAppendElement(nullptr, (Tcl_Obj *)data,
                             Tcl_NewUnicodeObj((const Tcl_UniChar *)name, -1));
    // A FALSE here would end the enumeration after the first name.
    return TRUE;
}

// Window counterpart of CollectName: DATA carries the Tcl list through the system's callback
// parameter, and each window is added as an opaque value tagged "HWND".
static BOOL CALLBACK CollectWindow(HWND hwnd, LPARAM data)
{
    Tcl_ListObjAppendElement(nullptr, (Tcl_Obj *)data, OpaqueToTcl(hwnd, "HWND"));
    return TRUE;
}

/* Stores LIST, or discards it and reports the last error when !OK. */
static void ListOrLastError(MorvelResult &result, BOOL ok, Tcl_Obj *list)
{
    // On success the result takes over the list, so the caller must not touch or free it
    // afterwards.
    if (ok) {
        result.SetObj(list);
        return;
    }
    // Freeing the list can run code that changes the thread's last error, so the code is saved
    // first and put back before the result is marked. The result record reads it only after the
    // case has returned.
    DWORD err = GetLastError();
    DiscardUnusedObj(list);
    SetLastError(err);
    result.SetLastError();
}

/* ---- morvel::Call ------------------------------------------------------ */

static int EnumWindowStationsCase(MorvelCall &, MorvelResult &result)
{
    Tcl_Obj *list = Tcl_NewListObj(0, nullptr);
    // The enumeration runs while the arguments are being evaluated. CollectName fills the object
    // that LIST already points to, so the order in which the arguments are evaluated does not
    // matter.
    ListOrLastError(result, EnumWindowStationsW(CollectName, (LPARAM)list), list);
    return MORVEL_RESULT_RECORD;
}

static int GetProcessWindowStationCase(MorvelCall &, MorvelResult &result)
{
    result.SetPtr(RK_HWINSTA_OR_ERROR, GetProcessWindowStation());
    return MORVEL_RESULT_RECORD;
}

/* CreateWindowStation name flags access secattr */
static int CreateWindowStationCase(MorvelCall &call, MorvelResult &result)
{
    const WCHAR *name;
    int flags, access;
    Tcl_Obj *saobj;
    // The words are converted before anything is created, so a bad word returns with nothing to
    // undo.
    if (MorvelGetArgs(call.interp, call.argc, call.argv, WStr(&name), Int(&flags), Int(&access),
                      Obj(&saobj), End()) != TCL_OK)
        return TCL_ERROR;
    // The owner frees the converted attributes on whichever path leaves the case.
    OwnedSecurityAttributes sa;
    if (MorvelCaseSecurityAttributes(call.interp, saobj, &sa) != TCL_OK)
        return TCL_ERROR;
    // The casts keep the bit pattern: an access mask with only the top bit set is held in the int
    // as -2147483648 and reaches the system as 0x80000000. An empty attributes word gives a null
    // pointer, which asks for default security.
    HWINSTA h = CreateWindowStationW(name, (DWORD)flags, (ACCESS_MASK)access, sa.get());
    // This has to stand directly after the create call, since any call in between could replace
    // the error that a null handle is reported with.
    MorvelCaseReleaseKeepingLastError(sa);
    result.SetPtr(RK_HWINSTA_OR_ERROR, h);
    return MORVEL_RESULT_RECORD;
}

/* OpenDesktop name flags inherit access */
static int OpenDesktopCase(MorvelCall &call, MorvelResult &result)
{
    const WCHAR *name;
    int flags, inherit, access;
    if (MorvelGetArgs(call.interp, call.argc, call.argv, WStr(&name), Int(&flags), Int(&inherit),
                      Int(&access), End()) != TCL_OK)
        return TCL_ERROR;
    result.SetPtr(RK_HDESK_OR_ERROR, OpenDesktopW(name, (DWORD)flags, inherit, (ACCESS_MASK)access));
    return MORVEL_RESULT_RECORD;
}

// Both cases numbered above 10000 read their own words through MorvelGetArgs; the other two take
// none.
static const MorvelCase call_cases[] = {
    {59, EnumWindowStationsCase, "-> list of names"},
    {60, GetProcessWindowStationCase, "-> \"HWINSTA\" or error"},
    {10033, CreateWindowStationCase, "NAME, FLAGS, ACCESS, SECURITYATTRIBUTES -> \"HWINSTA\" or error"},
    {10034, OpenDesktopCase, "NAME, FLAGS, INHERIT, ACCESS -> \"HDESK\" or error"},
};
static MorvelCaseTable call_table(MORVEL_CALL, call_cases);

/* ---- morvel::CallU ----------------------------------------------------- */

static int GetThreadDesktopCase(MorvelCall &call, MorvelResult &result)
{
    result.SetPtr(RK_HDESK_OR_ERROR, GetThreadDesktop((DWORD)call.num));
    return MORVEL_RESULT_RECORD;
}

/* OpenInputDesktop flags inherit access */
static int OpenInputDesktopCase(MorvelCall &call, MorvelResult &result)
{
    // The three numbers arrive already converted in the call record, so this case has no argument
    // error of its own to return.
    result.SetPtr(RK_HDESK_OR_ERROR,
                  OpenInputDesktop((DWORD)call.num, call.num2, (ACCESS_MASK)call.num3));
    return MORVEL_RESULT_RECORD;
}

static const MorvelCase callu_cases[] = {
    {26, GetThreadDesktopCase, "THREADID -> \"HDESK\" or error"},
    {2003, OpenInputDesktopCase, "FLAGS, INHERIT, ACCESS -> \"HDESK\" or error"},
};
static MorvelCaseTable callu_table(MORVEL_CALLU, callu_cases);

/* ---- morvel::CallS ----------------------------------------------------- */

/* OpenWindowStation name inherit access */
static int OpenWindowStationCase(MorvelCall &call, MorvelResult &result)
{
    // There is no flags word here, unlike in OpenDesktop: the first number is the inherit flag and
    // the second the access mask.
    result.SetPtr(RK_HWINSTA_OR_ERROR,
                  OpenWindowStationW(call.str, call.num, (ACCESS_MASK)call.num2));
    return MORVEL_RESULT_RECORD;
}

static const MorvelCase calls_cases[] = {
    {1001, OpenWindowStationCase, "NAME, INHERIT, ACCESS -> \"HWINSTA\" or error"},
};
static MorvelCaseTable calls_table(MORVEL_CALLS, calls_cases);

/* ---- morvel::CallH ----------------------------------------------------- */

static int CloseDesktopCase(MorvelCall &call, MorvelResult &result)
{
    result.SetInt(RK_OK_UNLESS_FALSE, CloseDesktop((HDESK)call.handle));
    return MORVEL_RESULT_RECORD;
}

static int SwitchDesktopCase(MorvelCall &call, MorvelResult &result)
{
    result.SetInt(RK_OK_UNLESS_FALSE, SwitchDesktop((HDESK)call.handle));
    return MORVEL_RESULT_RECORD;
}

// Acts on the thread that runs the command, not on the whole process. The system refuses the
// change while that thread has windows or hooks on its current desktop.
static int SetThreadDesktopCase(MorvelCall &call, MorvelResult &result)
{
    result.SetInt(RK_OK_UNLESS_FALSE, SetThreadDesktop((HDESK)call.handle));
    return MORVEL_RESULT_RECORD;
}

static int EnumDesktopsCase(MorvelCall &call, MorvelResult &result)
{
    Tcl_Obj *list = Tcl_NewListObj(0, nullptr);
    // CollectName serves here too, as the system hands over desktop names in the same form as
    // station names.
    ListOrLastError(result, EnumDesktopsW((HWINSTA)call.handle, CollectName, (LPARAM)list), list);
    return MORVEL_RESULT_RECORD;
}

/* A desktop without windows can make the enumeration return FALSE with no
 * error, or with ERROR_INVALID_HANDLE: the windows collected so far are the
 * answer then. */
static int EnumDesktopWindowsCase(MorvelCall &call, MorvelResult &result)
{
    Tcl_Obj *list = Tcl_NewListObj(0, nullptr);
    // Without this, an error left by some earlier call could pass for a failure of this
    // enumeration.
    SetLastError(0);
    BOOL ok = EnumDesktopWindows((HDESK)call.handle, CollectWindow, (LPARAM)list);
    if (!ok) {
        DWORD err = GetLastError();
        // For example, FALSE with error 0 or 6 (ERROR_INVALID_HANDLE) becomes success and returns
        // the list, while FALSE with error 5 (access denied) stays a failure and the list is
        // dropped.
        ok = err == 0 || err == ERROR_INVALID_HANDLE;
    }
    // Nothing since the enumeration has changed the last error, so the helper can still read it.
    ListOrLastError(result, ok, list);
    return MORVEL_RESULT_RECORD;
}

static int CloseWindowStationCase(MorvelCall &call, MorvelResult &result)
{
    result.SetInt(RK_OK_UNLESS_FALSE, CloseWindowStation((HWINSTA)call.handle));
    return MORVEL_RESULT_RECORD;
}

// The window station belongs to the process, so this change reaches every thread and not just the
// caller's.
static int SetProcessWindowStationCase(MorvelCall &call, MorvelResult &result)
{
    result.SetInt(RK_OK_UNLESS_FALSE, SetProcessWindowStation((HWINSTA)call.handle));
    return MORVEL_RESULT_RECORD;
}

static const MorvelCase callh_cases[] = {
    {31, CloseDesktopCase, "HDESK -> success"},
    {32, SwitchDesktopCase, "HDESK -> success"},
    {33, SetThreadDesktopCase, "HDESK -> success"},
    {34, EnumDesktopsCase, "HWINSTA -> list of names"},
    {35, EnumDesktopWindowsCase, "HDESK -> list of HWND"},
    {36, CloseWindowStationCase, "HWINSTA -> success"},
    {37, SetProcessWindowStationCase, "HWINSTA -> success"},
};
static MorvelCaseTable callh_table(MORVEL_CALLH, callh_cases);

/* ---- morvel::CallSSSD -------------------------------------------------- */

/* CreateDesktop name device devmode flags access secattr: exactly seven
 * words. The device and device mode are reserved by the system and not
 * passed. */
static int CreateDesktopCase(MorvelCall &call, MorvelResult &result)
{
    // The count includes the word ahead of the name: 1 + 6 = 7. The device and device mode words
    // must therefore be present even though their values go unused.
    if (call.objc != 7)
        return RaiseExtensionError(call.interp, nullptr, MORVEL_ERROR_BAD_ARG_COUNT);
    int access;
    Tcl_Obj *saobj;
    // Only the last two words are read here; the name and flags come from the call record as str
    // and num.
    if (MorvelGetArgs(call.interp, call.argc, call.argv, Int(&access), Obj(&saobj), End()) != TCL_OK)
        return TCL_ERROR;
    OwnedSecurityAttributes sa;
    if (MorvelCaseSecurityAttributes(call.interp, saobj, &sa) != TCL_OK)
        return TCL_ERROR;
    HDESK h = CreateDesktopW(call.str, nullptr, nullptr, (DWORD)call.num, (ACCESS_MASK)access,
                             sa.get());
    // Frees the attributes once the system is done with them, leaving the create call's error in
    // place for a null handle.
    MorvelCaseReleaseKeepingLastError(sa);
    result.SetPtr(RK_HDESK_OR_ERROR, h);
    return MORVEL_RESULT_RECORD;
}

static const MorvelCase callsssd_cases[] = {
    {6, CreateDesktopCase, "NAME (null when empty), DEVICE, DEVMODE (both ignored), FLAGS, ACCESS, SECURITYATTRIBUTES -> \"HDESK\" or error"},
};
static MorvelCaseTable callsssd_table(MORVEL_CALLSSSD, callsssd_cases);
