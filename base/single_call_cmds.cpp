/*
 * single_call_cmds.cpp --
 *
 *	Cases that wrap one system call each and belong to no other group:
 *	sleeping, the debugger break, beeps and sounds, the power status,
 *	name hashing, opening files and devices, device I/O controls, moving
 *	files, and adding, removing and making font resources.
 */
#include "core/dispatch.h"
#include "core/convert.h"
#include "core/getargs.h"
#include "base/case_helpers.h"
#include "core/seh_guard.h"
#include <oleauto.h>
#include <mmsystem.h>

using namespace MorvelArg;

/* ---- morvel::Call ------------------------------------------------------ */

static int GetSystemPowerStatusCase(MorvelCall &, MorvelResult &result)
{
    SYSTEM_POWER_STATUS status;
    if (GetSystemPowerStatus(&status))
        result.SetObj(SystemPowerStatusToTcl(status));
    else
        result.SetLastError();
    return MORVEL_RESULT_RECORD;
}

static int DebugBreakCase(MorvelCall &, MorvelResult &result)
{
    DebugBreak();
    result.SetNothing();
    return MORVEL_RESULT_RECORD;
}

/* CreateFile path access share secattr disposition flags template */
static int CreateFileCase(MorvelCall &call, MorvelResult &result)
{
    const WCHAR *path;
    int access, share, disposition, flags;
    Tcl_Obj *saobj;
    HANDLE templ;
    if (MorvelGetArgs(call.interp, call.argc, call.argv, WStr(&path), Int(&access), Int(&share),
                      Obj(&saobj), Int(&disposition), Int(&flags), Opaque(&templ, nullptr),
                      End()) != TCL_OK)
        return TCL_ERROR;
    OwnedSecurityAttributes sa;
    if (MorvelCaseSecurityAttributes(call.interp, saobj, &sa) != TCL_OK)
        return TCL_ERROR;
    HANDLE h = CreateFileW(path, (DWORD)access, (DWORD)share, sa.get(), (DWORD)disposition,
                           (DWORD)flags, templ);
    MorvelCaseReleaseKeepingLastError(sa);
    result.SetPtr(RK_HANDLE_UNLESS_INVALID, h);
    return MORVEL_RESULT_RECORD;
}

/* PlaySound sound module flags: an empty sound stops what is playing. */
static int PlaySoundCase(MorvelCall &call, MorvelResult &result)
{
    const WCHAR *sound;
    Tcl_WideInt module;
    int flags;
    if (MorvelGetArgs(call.interp, call.argc, call.argv, WStrEmptyNull(&sound), PtrInt(&module),
                      Int(&flags), End()) != TCL_OK)
        return TCL_ERROR;
    result.SetInt(RK_BOOLEAN, PlaySoundW(sound, (HMODULE)(INT_PTR)module, (DWORD)flags));
    return MORVEL_RESULT_RECORD;
}

/* DeviceIoControl device code inbuf insize outbuf outsize ?overlapped?:
 * the number of bytes returned. The buffers and the OVERLAPPED record are
 * addresses from the script: Windows probes them and fails with
 * ERROR_NOACCESS, Wine reads the record in the calling process, so the
 * call runs under the exception guard and a fault is answered the same. */
static int DeviceIoControlCase(MorvelCall &call, MorvelResult &result)
{
    HANDLE device;
    int code, insize, outsize;
    void *inbuf, *outbuf;
    OVERLAPPED *overlapped;
    if (MorvelGetArgs(call.interp, call.argc, call.argv, Opaque(&device, nullptr), Int(&code),
                      Opaque(&inbuf, nullptr), Int(&insize), Opaque(&outbuf, nullptr),
                      Int(&outsize), Optional(), Opaque(&overlapped, nullptr), End()) != TCL_OK)
        return TCL_ERROR;
    DWORD returned = 0;
    BOOL ok = MorvelGuarded(
        [&] {
            return DeviceIoControl(device, (DWORD)code, inbuf, (DWORD)insize, outbuf,
                                   (DWORD)outsize, &returned, overlapped);
        },
        FALSE, ERROR_NOACCESS);
    MorvelCaseIntOrLastError(result, ok, &returned);
    return MORVEL_RESULT_RECORD;
}

static const MorvelCase call_cases[] = {
    {68, GetSystemPowerStatusCase, "-> the SYSTEM_POWER_STATUS list; failure the Windows error"},
    {75, DebugBreakCase, "-> empty"},
    {10031, CreateFileCase, "path, access, share mode, security attributes, creation disposition, flags and attributes, template (handle) -> \"HANDLE\", or the Windows error"},
    {10037, PlaySoundCase, "sound ('u', empty meaning NULL), module, flags -> 0 or 1"},
    {10069, DeviceIoControlCase, "device (handle), control code, input buffer (handle), input size, output buffer (handle), output size, optionally an OVERLAPPED pointer (handle) -> integer (bytes returned); failure the Windows error"},
};
static MorvelCaseTable call_table(MORVEL_CALL, call_cases);

/* ---- morvel::CallU ----------------------------------------------------- */

/* Sleep milliseconds (two rows of the command table share it). */
static int SleepCase(MorvelCall &call, MorvelResult &result)
{
    Sleep((DWORD)call.num);
    result.SetNothing();
    return MORVEL_RESULT_RECORD;
}

/* Beep frequency duration */
static int BeepCase(MorvelCall &call, MorvelResult &result)
{
    result.SetInt(RK_OK_UNLESS_FALSE, Beep((DWORD)call.num, (DWORD)call.num2));
    return MORVEL_RESULT_RECORD;
}

/* LHashValOfName locale name: the 32-bit hash of type libraries. */
static int LHashValOfNameCase(MorvelCall &call, MorvelResult &result)
{
    const WCHAR *name;
    if (MorvelGetArgs(call.interp, call.argc, call.argv, WStr(&name), End()) != TCL_OK)
        return TCL_ERROR;
    result.SetInt(RK_INT32, (int)LHashValOfNameSys(SYS_WIN32, (LCID)call.num, name));
    return MORVEL_RESULT_RECORD;
}

static const MorvelCase callu_cases[] = {
    {18, SleepCase, "milliseconds -> empty"},
    {33, SleepCase, "milliseconds -> empty"},
    {1002, BeepCase, "frequency, duration -> empty, or the Windows error"},
    {10002, LHashValOfNameCase, "locale, name -> integer"},
};
static MorvelCaseTable callu_table(MORVEL_CALLU, callu_cases);

/* ---- morvel::CallS ----------------------------------------------------- */

/* AddFontResourceEx file flags: the number of fonts added. */
static int AddFontResourceExCase(MorvelCall &call, MorvelResult &result)
{
    result.SetInt(RK_INT32, AddFontResourceExW(call.str, (DWORD)call.num, nullptr));
    return MORVEL_RESULT_RECORD;
}

static const MorvelCase calls_cases[] = {
    {505, AddFontResourceExCase, "file name, flags -> integer (number of fonts added)"},
};
static MorvelCaseTable calls_table(MORVEL_CALLS, calls_cases);

/* ---- morvel::CallSSSD -------------------------------------------------- */

/* MoveFileEx existing new flags: empty paths are NULL. The dispatcher
 * reads its third word as a string, so the flags are converted here. */
static int MoveFileExCase(MorvelCall &call, MorvelResult &result)
{
    const WCHAR *from, *to;
    int flags;
    if (MorvelGetArgs(call.interp, call.objc - 1, call.objv + 1, WStrEmptyNull(&from),
                      WStrEmptyNull(&to), Int(&flags), Stop()) != TCL_OK)
        return TCL_ERROR;
    result.SetInt(RK_OK_UNLESS_FALSE, MoveFileExW(from, to, (DWORD)flags));
    return MORVEL_RESULT_RECORD;
}

/* CreateScalableFontResource hidden fontres fontfile curpath, reached
 * through the script procedure: an empty current path is none (the font
 * file name is then taken as it stands). */
static int CreateScalableFontResourceCase(MorvelCall &call, MorvelResult &result)
{
    const WCHAR *path = (call.str3 && call.str3[0]) ? call.str3 : nullptr;
    result.SetInt(RK_OK_UNLESS_FALSE,
                  CreateScalableFontResourceW((DWORD)call.num, call.str, call.str2, path));
    return MORVEL_RESULT_RECORD;
}

/* RemoveFontResourceEx filename flags, reached through the script
 * procedure; the flags must match those the font was added with. */
static int RemoveFontResourceExCase(MorvelCall &call, MorvelResult &result)
{
    result.SetInt(RK_OK_UNLESS_FALSE, RemoveFontResourceExW(call.str2, (DWORD)call.num, nullptr));
    return MORVEL_RESULT_RECORD;
}

static const MorvelCase callsssd_cases[] = {
    {39, MoveFileExCase, "existing path (empty meaning NULL), new path (empty meaning NULL), flags -> empty, or the Windows error"},
    {47, CreateScalableFontResourceCase, "hidden fontres fontfile curpath"},
    {48, RemoveFontResourceExCase, "filename flags"},
};
static MorvelCaseTable callsssd_table(MORVEL_CALLSSSD, callsssd_cases);
