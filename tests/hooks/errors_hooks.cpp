/*
 * errors_hooks.cpp --
 *
 *	Test-only access to the error routines, until their commands exist:
 *	  morvel_test::winmsg CODE                 WindowsErrorMessage
 *	  morvel_test::raise_ext CODE ?MESSAGE?    RaiseExtensionError
 *	  morvel_test::raise_win CODE ?EXTRA? ?PRESET?
 *	                                           RaiseWindowsError after
 *	                                           setting the result to PRESET
 *	  morvel_test::raise_prefix CODE PREFIX    RaiseWindowsErrorWithPrefix
 *	  morvel_test::raise_last CODE             SetLastError + RaiseLastWindowsError
 *	  morvel_test::raise_netprov CODE          RaiseNetProviderError
 *	  morvel_test::ntstatus STATUS             NtStatusToWindowsError
 *	  morvel_test::append_log MESSAGE          AppendToLog
 *	  morvel_test::format_string FLAGS FORMAT ARGS   MorvelFormatMessage
 *	  morvel_test::event_log MESSAGE           ReportToEventLog
 */
#include "tests/hooks/hooks.h"

// These commands run the error and logging routines directly, so scripts can check the messages
// and results they produce. Most parse a numeric code here first, then prepare the interpreter
// result or the thread's last error, and hand over to one routine whose return value becomes the
// command's own. The value is read as a wide integer and cut to its low 32 bits, so -1 and
// 0xFFFFFFFF give the same code.
static int GetCode(Tcl_Interp *interp, Tcl_Obj *obj, DWORD *code)
{
    Tcl_WideInt w;
    if (Tcl_GetWideIntFromObj(interp, obj, &w) != TCL_OK)
        return TCL_ERROR;
    *code = (DWORD)w;
    return TCL_OK;
}

static int WinMsgObjCmd(ClientData, Tcl_Interp *interp, int objc, Tcl_Obj *const objv[])
{
    DWORD code;
    if (objc != 2 || GetCode(interp, objv[1], &code) != TCL_OK)
        return TCL_ERROR;
    Tcl_SetObjResult(interp, WindowsErrorMessage(code));
    return TCL_OK;
}
static MorvelTestCommand r1("morvel_test::winmsg", WinMsgObjCmd);

static int RaiseExtObjCmd(ClientData, Tcl_Interp *interp, int objc, Tcl_Obj *const objv[])
{
    int code;
    if (objc < 2 || Tcl_GetIntFromObj(interp, objv[1], &code) != TCL_OK)
        return TCL_ERROR;
    // A missing MESSAGE is passed as null, which stays distinct from an empty one.
    return RaiseExtensionError(interp, objc > 2 ? Tcl_GetString(objv[2]) : nullptr, code);
}
static MorvelTestCommand r2("morvel_test::raise_ext", RaiseExtObjCmd);

static int RaiseWinObjCmd(ClientData, Tcl_Interp *interp, int objc, Tcl_Obj *const objv[])
{
    DWORD code;
    if (objc < 2 || GetCode(interp, objv[1], &code) != TCL_OK)
        return TCL_ERROR;
    // An empty EXTRA counts as none, so a script can give a PRESET without it: raise_win 5 {} text
    // passes null and leaves text as the result.
    Tcl_Obj *extra = nullptr;
    if (objc > 2 && Tcl_GetCharLength(objv[2]) > 0)
        extra = objv[2];
    // Clearing first means the routine meets either PRESET or an empty result, with nothing left
    // over from parsing.
    Tcl_ResetResult(interp);
    if (objc > 3)
        Tcl_SetObjResult(interp, objv[3]);
    return RaiseWindowsError(interp, code, extra);
}
static MorvelTestCommand r3("morvel_test::raise_win", RaiseWinObjCmd);

static int RaisePrefixObjCmd(ClientData, Tcl_Interp *interp, int objc, Tcl_Obj *const objv[])
{
    DWORD code;
    if (objc != 3 || GetCode(interp, objv[1], &code) != TCL_OK)
        return TCL_ERROR;
    Tcl_ResetResult(interp);
    return RaiseWindowsErrorWithPrefix(interp, code, Tcl_GetString(objv[2]));
}
static MorvelTestCommand r4("morvel_test::raise_prefix", RaisePrefixObjCmd);

static int RaiseLastObjCmd(ClientData, Tcl_Interp *interp, int objc, Tcl_Obj *const objv[])
{
    DWORD code;
    if (objc != 2 || GetCode(interp, objv[1], &code) != TCL_OK)
        return TCL_ERROR;
    // Puts a known text in the result beforehand, so a test can tell whether it survives the call.
    Tcl_SetObjResult(interp, Tcl_NewStringObj("discarded", -1));
    // Set after the Tcl calls, since those may call Windows and overwrite the thread's last error.
    SetLastError(code);
    return RaiseLastWindowsError(interp);
}
static MorvelTestCommand r5("morvel_test::raise_last", RaiseLastObjCmd);

static int RaiseNetProvObjCmd(ClientData, Tcl_Interp *interp, int objc, Tcl_Obj *const objv[])
{
    DWORD code;
    if (objc != 2 || GetCode(interp, objv[1], &code) != TCL_OK)
        return TCL_ERROR;
    Tcl_ResetResult(interp);
    return RaiseNetProviderError(interp, code);
}
static MorvelTestCommand r6("morvel_test::raise_netprov", RaiseNetProvObjCmd);

static int NtStatusObjCmd(ClientData, Tcl_Interp *interp, int objc, Tcl_Obj *const objv[])
{
    DWORD code;
    if (objc != 2 || GetCode(interp, objv[1], &code) != TCL_OK)
        return TCL_ERROR;
    // The cast restores the sign an NTSTATUS carries: 0xC0000022 is parsed as 3221225506 and
    // passed as -1073741790.
    Tcl_SetObjResult(interp, Tcl_NewWideIntObj(NtStatusToWindowsError((LONG)code)));
    return TCL_OK;
}
static MorvelTestCommand r7("morvel_test::ntstatus", NtStatusObjCmd);

static int AppendLogObjCmd(ClientData, Tcl_Interp *interp, int objc, Tcl_Obj *const objv[])
{
    if (objc != 2)
        return TCL_ERROR;
    Tcl_ResetResult(interp);
    // The cast relies on Tcl_UniChar being 16 bits wide, like WCHAR on Windows.
    return AppendToLog(interp, (const WCHAR *)Tcl_GetUnicode(objv[1]));
}
static MorvelTestCommand r8("morvel_test::append_log", AppendLogObjCmd);

static int FormatStringObjCmd(ClientData, Tcl_Interp *interp, int objc, Tcl_Obj *const objv[])
{
    DWORD flags;
    int n;
    Tcl_Obj **elems;
    if (objc != 4 || GetCode(interp, objv[1], &flags) != TCL_OK ||
        Tcl_ListObjGetElements(interp, objv[3], &n, &elems) != TCL_OK)
        return TCL_ERROR;
    // The mask keeps the line width in the low byte, IGNORE_INSERTS and FROM_STRING. It drops
    // ALLOCATE_BUFFER and the module and system sources, so a script cannot choose them.
    // ARGUMENT_ARRAY is always added because the arguments come as an array: 0x1D00 becomes
    // 0x0400, then 0x2400.
    flags = (flags & 0x06FF) | FORMAT_MESSAGE_ARGUMENT_ARRAY;
    // The format text itself is the message source, so the message and language ids are both 0.
    return MorvelFormatMessage(interp, flags, Tcl_GetUnicode(objv[2]), 0, 0, n, elems);
}
static MorvelTestCommand r9("morvel_test::format_string", FormatStringObjCmd);

static int EventLogObjCmd(ClientData, Tcl_Interp *interp, int objc, Tcl_Obj *const objv[])
{
    if (objc != 2)
        return TCL_ERROR;
    // Takes Tcl's narrow string, unlike append_log, which passes wide text. The command then
    // returns TCL_OK whatever became of the report.
    ReportToEventLog(Tcl_GetString(objv[1]));
    return TCL_OK;
}
static MorvelTestCommand r10("morvel_test::event_log", EventLogObjCmd);
