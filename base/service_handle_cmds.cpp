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
#include "core/seh_guard.h"

/* Buffer for service names: 260 characters and the terminating NUL. */
static const DWORD kServiceNameChars = 261;

/* Service-manager calls on a handle the script gave run under the
 * exception guard: Windows checks the handle and fails with
 * ERROR_INVALID_HANDLE, but Wine's service manager reads through it first,
 * so a handle that was never one would end the process. */
template <typename R, typename F>
static R GuardedServiceCall(F call, R failed)
{
    return MorvelGuarded(call, failed, ERROR_INVALID_HANDLE);
}

/* ---- morvel::CallH ----------------------------------------------------- */

static int DeleteServiceCase(MorvelCall &call, MorvelResult &result)
{
    SC_HANDLE h = (SC_HANDLE)call.handle;
    result.SetInt(RK_OK_UNLESS_FALSE, GuardedServiceCall([h] { return DeleteService(h); }, FALSE));
    return MORVEL_RESULT_RECORD;
}

static int CloseServiceHandleCase(MorvelCall &call, MorvelResult &result)
{
    SC_HANDLE h = (SC_HANDLE)call.handle;
    result.SetInt(RK_OK_UNLESS_FALSE,
                  GuardedServiceCall([h] { return CloseServiceHandle(h); }, FALSE));
    return MORVEL_RESULT_RECORD;
}

/* ControlService handle control: the status the call returns is dropped. */
static int ControlServiceCase(MorvelCall &call, MorvelResult &result)
{
    SERVICE_STATUS status;
    SC_HANDLE h = (SC_HANDLE)call.handle;
    DWORD control = (DWORD)call.num;
    result.SetInt(RK_OK_UNLESS_FALSE, GuardedServiceCall(
                                          [&] { return ControlService(h, control, &status); },
                                          FALSE));
    return MORVEL_RESULT_RECORD;
}

static const MorvelCase callh_cases[] = {
    {28, DeleteServiceCase, "handle -> empty, or the Windows error"},
    {29, CloseServiceHandleCase, "handle -> empty, or the Windows error"},
    {1002, ControlServiceCase, "handle, control code -> empty, or the Windows error"},
};
static MorvelCaseTable callh_table(MORVEL_CALLH, callh_cases);

/* ---- morvel::CallHSU --------------------------------------------------- */

/* GetServiceKeyName and GetServiceDisplayName: scm name. */
static int ServiceNameCase(MorvelCall &call, MorvelResult &result)
{
    WCHAR *buf = (WCHAR *)MemLifoAlloc(call.Scratch(), kServiceNameChars * sizeof(WCHAR), nullptr);
    DWORD nchars = kServiceNameChars;
    SC_HANDLE scm = (SC_HANDLE)call.handle;
    const WCHAR *name = call.str;
    bool key = call.code == 3;
    BOOL ok = GuardedServiceCall(
        [&] {
            return key ? GetServiceKeyNameW(scm, name, buf, &nchars)
                       : GetServiceDisplayNameW(scm, name, buf, &nchars);
        },
        FALSE);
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
    SC_HANDLE scm = (SC_HANDLE)call.handle;
    const WCHAR *name = call.str;
    result.SetPtr(RK_SC_HANDLE_OR_ERROR,
                  GuardedServiceCall([&] { return OpenServiceW(scm, name, access); },
                                     (SC_HANDLE) nullptr));
    return MORVEL_RESULT_RECORD;
}

static const MorvelCase callhsu_cases[] = {
    {3, ServiceNameCase, "service manager (handle), display name -> the key name; failure the Windows error"},
    {4, ServiceNameCase, "service manager (handle), key name -> the display name; failure the Windows error"},
    {7, OpenServiceCase, "service manager (handle), service name, access -> \"SC_HANDLE\", or the Windows error"},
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
    {23, OpenSCManagerCase, "machine ({}), database ({}), access (0x000F003F, all access to the service control manager)"},
};
static MorvelCaseTable callsssd_table(MORVEL_CALLSSSD, callsssd_cases);
