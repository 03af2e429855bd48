/*
 * time_cmds.cpp --
 *
 *	The time conversion cases between SYSTEMTIME lists, OLE automation
 *	dates (doubles) and FILETIME values, and the times of a file. A
 *	FILETIME travels as one 64-bit integer. Setting file times is a case
 *	of the core (core/core_cases.cpp).
 */
#include "core/dispatch.h"
#include "core/convert.h"
#include "core/getargs.h"
#include "core/result.h"
#include <oleauto.h>

using namespace MorvelArg;

static FILETIME FileTimeFromWide(Tcl_WideInt value)
{
    FILETIME ft;
    ft.dwLowDateTime = (DWORD)(ULONGLONG)value;
    ft.dwHighDateTime = (DWORD)((ULONGLONG)value >> 32);
    return ft;
}

static Tcl_Obj *FileTimeToObj(const FILETIME &ft)
{
    return Tcl_NewWideIntObj(
        (Tcl_WideInt)(((ULONGLONG)ft.dwHighDateTime << 32) | ft.dwLowDateTime));
}

/* ---- morvel::Call ------------------------------------------------------ */

/* VariantTimeToSystemTime date. The conversion sets no error code of its
 * own; the last error is cleared so that a failure reports 87 rather than
 * whatever an earlier call left. */
static int VariantTimeToSystemTimeCase(MorvelCall &call, MorvelResult &result)
{
    double date;
    if (MorvelGetArgs(call.interp, call.argc, call.argv, Double(&date), End()) != TCL_OK)
        return TCL_ERROR;
    SYSTEMTIME st;
    SetLastError(0);
    if (VariantTimeToSystemTime(date, &st))
        result.SetSystemTime(st);
    else
        result.SetLastError();
    return MORVEL_RESULT_RECORD;
}

/* SystemTimeToVariantTime systemtime */
static int SystemTimeToVariantTimeCase(MorvelCall &call, MorvelResult &result)
{
    SYSTEMTIME st;
    if (MorvelGetArgs(call.interp, call.argc, call.argv, ArgVar(&st, TclToSystemTime),
                      End()) != TCL_OK)
        return TCL_ERROR;
    double date;
    SetLastError(0);
    if (SystemTimeToVariantTime(&st, &date))
        result.SetDouble(date);
    else
        result.SetLastError();
    return MORVEL_RESULT_RECORD;
}

/* FileTimeToSystemTime filetime */
static int FileTimeToSystemTimeCase(MorvelCall &call, MorvelResult &result)
{
    Tcl_WideInt value;
    if (MorvelGetArgs(call.interp, call.argc, call.argv, PtrInt(&value), End()) != TCL_OK)
        return TCL_ERROR;
    FILETIME ft = FileTimeFromWide(value);
    SYSTEMTIME st;
    if (FileTimeToSystemTime(&ft, &st))
        result.SetSystemTime(st);
    else
        result.SetLastError();
    return MORVEL_RESULT_RECORD;
}

/* SystemTimeToFileTime systemtime */
static int SystemTimeToFileTimeCase(MorvelCall &call, MorvelResult &result)
{
    SYSTEMTIME st;
    if (MorvelGetArgs(call.interp, call.argc, call.argv, ArgVar(&st, TclToSystemTime),
                      End()) != TCL_OK)
        return TCL_ERROR;
    FILETIME ft;
    if (SystemTimeToFileTime(&st, &ft))
        result.SetFileTime(ft);
    else
        result.SetLastError();
    return MORVEL_RESULT_RECORD;
}

static const MorvelCase call_cases[] = {
    {1003, VariantTimeToSystemTimeCase, "time (double) -> time list; failure the Windows error"},
    {1004, SystemTimeToVariantTimeCase, "time (SYSTEMTIME list) -> number; failure the Windows error"},
    {1016, FileTimeToSystemTimeCase, "time (64-bit integer) -> time list; failure the Windows error"},
    {1017, SystemTimeToFileTimeCase, "time (SYSTEMTIME list) -> 64-bit integer; failure the Windows error"},
};
static MorvelCaseTable call_table(MORVEL_CALL, call_cases);

/* ---- morvel::CallH ----------------------------------------------------- */

/* GetFileTime handle: {creation lastaccess lastwrite}. */
static int GetFileTimeCase(MorvelCall &call, MorvelResult &result)
{
    FILETIME times[3];
    if (!GetFileTime(call.handle, &times[0], &times[1], &times[2])) {
        result.SetLastError();
        return MORVEL_RESULT_RECORD;
    }
    Tcl_Obj *elems[3] = {FileTimeToObj(times[0]), FileTimeToObj(times[1]),
                         FileTimeToObj(times[2])};
    result.SetObj(Tcl_NewListObj(3, elems));
    return MORVEL_RESULT_RECORD;
}

static const MorvelCase callh_cases[] = {
    {52, GetFileTimeCase, "handle -> list of three 64-bit integers: creation, last access, last write; failure the Windows..."},
};
static MorvelCaseTable callh_table(MORVEL_CALLH, callh_cases);
