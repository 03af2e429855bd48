/*
 * service_handle_cmds.cpp --
 *
 *	The service handle cases: opening, closing, deleting and controlling a
 *	service, and translating between service key names and display names.
 *	Service configuration, status and enumeration records belong to the
 *	services subject.
 */
#include "core/dispatch.h"
#include "core/result.h"

/* Buffer for service names: 260 characters and the terminating NUL. */
static const DWORD kServiceNameChars = 261;

/* ---- morvel::CallH ----------------------------------------------------- */

static int DeleteServiceCase(MorvelCall &call, MorvelResult &result)
{
    result.SetInt(RK_OK_UNLESS_FALSE, DeleteService((SC_HANDLE)call.handle));
    return MORVEL_RESULT_RECORD;
}

static int CloseServiceHandleCase(MorvelCall &call, MorvelResult &result)
{
    result.SetInt(RK_OK_UNLESS_FALSE, CloseServiceHandle((SC_HANDLE)call.handle));
    return MORVEL_RESULT_RECORD;
}

/* ControlService handle control: the status the call returns is dropped. */
static int ControlServiceCase(MorvelCall &call, MorvelResult &result)
{
    SERVICE_STATUS status;
    result.SetInt(RK_OK_UNLESS_FALSE,
                  ControlService((SC_HANDLE)call.handle, (DWORD)call.num, &status));
    return MORVEL_RESULT_RECORD;
}

static const MorvelCase callh_cases[] = {
    {28, DeleteServiceCase},
    {29, CloseServiceHandleCase},
    {1002, ControlServiceCase},
};
static MorvelCaseTable callh_table(MORVEL_CALLH, callh_cases);

/* ---- morvel::CallHSU --------------------------------------------------- */

/* GetServiceKeyName and GetServiceDisplayName: scm name. */
static int ServiceNameCase(MorvelCall &call, MorvelResult &result)
{
    WCHAR *buf = (WCHAR *)MemLifoAlloc(call.Scratch(), kServiceNameChars * sizeof(WCHAR), nullptr);
    DWORD nchars = kServiceNameChars;
    SC_HANDLE scm = (SC_HANDLE)call.handle;
    BOOL ok = call.code == 3 ? GetServiceKeyNameW(scm, call.str, buf, &nchars)
                             : GetServiceDisplayNameW(scm, call.str, buf, &nchars);
    if (ok)
        result.SetPtr(RK_WIDE_TEXT, buf, -1);
    else
        result.SetLastError();
    return MORVEL_RESULT_RECORD;
}

/* OpenService scm name ?access?: all service access without the word. */
static int OpenServiceCase(MorvelCall &call, MorvelResult &result)
{
    DWORD access = call.objc < 4 ? SERVICE_ALL_ACCESS : (DWORD)call.num;
    result.SetPtr(RK_SC_HANDLE_OR_ERROR, OpenServiceW((SC_HANDLE)call.handle, call.str, access));
    return MORVEL_RESULT_RECORD;
}

static const MorvelCase callhsu_cases[] = {
    {3, ServiceNameCase},
    {4, ServiceNameCase},
    {7, OpenServiceCase},
};
static MorvelCaseTable callhsu_table(MORVEL_CALLHSU, callhsu_cases);

/* ---- morvel::CallSSSD -------------------------------------------------- */

/* OpenSCManager machine database access: an empty machine or database
 * names the local machine and its active database. */
static int OpenSCManagerCase(MorvelCall &call, MorvelResult &result)
{
    const WCHAR *database = (call.str2 && call.str2[0]) ? call.str2 : nullptr;
    result.SetPtr(RK_SC_HANDLE_OR_ERROR, OpenSCManagerW(call.str, database, (DWORD)call.num));
    return MORVEL_RESULT_RECORD;
}

static const MorvelCase callsssd_cases[] = {
    {23, OpenSCManagerCase},
};
static MorvelCaseTable callsssd_table(MORVEL_CALLSSSD, callsssd_cases);
