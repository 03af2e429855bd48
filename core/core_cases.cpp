/*
 * core_cases.cpp --
 *
 *	The dispatcher cases that belong to no subject: process and time
 *	queries, the unique id counter, UUIDs and locale information, handle
 *	operations, the network enumeration buffer size, and the commands of
 *	the error model (win32_error, message lookup and formatting, the log).
 *
 *	netenum_bufsize is one process-wide value written and read without a
 *	lock (a plain 32-bit store); the id counter is changed atomically only.
 */
#include "core/dispatch.h"
#include "core/convert.h"
#include "core/getargs.h"
#include "core/result.h"
#include <rpc.h>

using namespace MorvelArg;

static volatile DWORD netenum_bufsize = 0xFFFFFFFF;

DWORD MorvelNetEnumBufSize()
{
    return netenum_bufsize;
}

/* ---- morvel::Call ------------------------------------------------------ */

/* GetCurrentProcess: the pseudo handle of this process. */
static int GetCurrentProcessCase(MorvelCall &, MorvelResult &result)
{
    result.kind = RK_HANDLE_OR_ERROR;
    result.payload.as_ptr = GetCurrentProcess();
    return MORVEL_RESULT_RECORD;
}

static int GetTickCountCase(MorvelCall &, MorvelResult &result)
{
    result.kind = RK_INT32;
    result.payload.as_int = (int)GetTickCount();
    return MORVEL_RESULT_RECORD;
}

static int GetSystemTimeAsFileTimeCase(MorvelCall &, MorvelResult &result)
{
    FILETIME ft;
    GetSystemTimeAsFileTime(&ft);
    result.kind = RK_INT64;
    result.payload.as_int64 = (Tcl_WideInt)(((ULONGLONG)ft.dwHighDateTime << 32) | ft.dwLowDateTime);
    return MORVEL_RESULT_RECORD;
}

/* MorvelId: the low 32 bits of the next process-wide id. */
static int MorvelIdCase(MorvelCall &, MorvelResult &result)
{
    result.kind = RK_UINT32;
    result.payload.as_uint = (DWORD)MorvelNewId();
    return MORVEL_RESULT_RECORD;
}

/* win32_error code ?message?: always fails with the Windows error CODE,
 * the message (when given) leading the result. */
static int Win32ErrorCase(MorvelCall &call, MorvelResult &)
{
    int code;
    const char *message = nullptr;
    if (MorvelGetArgs(call.interp, call.argc, call.argv, Int(&code), Optional(),
                      Str(&message), End()) != TCL_OK)
        return TCL_ERROR;
    Tcl_ResetResult(call.interp);
    return RaiseWindowsErrorWithPrefix(call.interp, (DWORD)code,
                                       call.argc > 1 ? message : nullptr);
}

/* Morvel_SetNetEnumBufSize ?size? ?ignored ...?: the size now in force.
 * Accepts 0xFFFFFFFF (no limit) and every value of at least 4000 taken as
 * unsigned; smaller values fail with error 13 and change nothing. */
static int SetNetEnumBufSizeCase(MorvelCall &call, MorvelResult &result)
{
    if (call.argc > 0) {
        int value;
        if (Tcl_GetIntFromObj(call.interp, call.argv[0], &value) != TCL_OK)
            return TCL_ERROR;
        if ((DWORD)value != 0xFFFFFFFF && (DWORD)value < 4000)
            return RaiseExtensionError(call.interp, nullptr, MORVEL_ERROR_OUT_OF_RANGE);
        netenum_bufsize = (DWORD)value;
    }
    result.kind = RK_INT32;
    result.payload.as_int = (int)netenum_bufsize;
    return MORVEL_RESULT_RECORD;
}

/*
 * The list word of a formatting command as inserts. If the list word is
 * the very object whose string is the format, the list is taken from a
 * copy, so that reading one form cannot free the other.
 */
namespace {
class InsertList {
public:
    InsertList(Tcl_Obj *list, Tcl_Obj *format)
        : obj_(list == format ? Tcl_DuplicateObj(list) : list) { Tcl_IncrRefCount(obj_); }
    ~InsertList() { Tcl_DecrRefCount(obj_); }
    InsertList(const InsertList &) = delete;
    InsertList &operator=(const InsertList &) = delete;
    int Get(Tcl_Interp *interp, int *n, Tcl_Obj ***elems) {
        return Tcl_ListObjGetElements(interp, obj_, n, elems);
    }
private:
    Tcl_Obj *obj_;
};
}

/* FormatMessageFromModule flags module messageid langid arglist */
static int FormatMessageFromModuleCase(MorvelCall &call, MorvelResult &)
{
    int flags, messageid, langid;
    void *module;
    Tcl_Obj *arglist;
    if (MorvelGetArgs(call.interp, call.argc, call.argv, Int(&flags), Opaque(&module, nullptr),
                      Int(&messageid), Int(&langid), Obj(&arglist), End()) != TCL_OK)
        return TCL_ERROR;
    InsertList list(arglist, nullptr);
    int n;
    Tcl_Obj **elems;
    if (list.Get(call.interp, &n, &elems) != TCL_OK)
        return TCL_ERROR;
    DWORD f = ((DWORD)flags & 0x1AFF) | FORMAT_MESSAGE_ARGUMENT_ARRAY;
    return MorvelFormatMessage(call.interp, f, module, (DWORD)messageid, (DWORD)langid, n, elems);
}

/* FormatMessageFromString flags format arglist */
static int FormatMessageFromStringCase(MorvelCall &call, MorvelResult &)
{
    int flags;
    Tcl_Obj *format, *arglist;
    if (MorvelGetArgs(call.interp, call.argc, call.argv, Int(&flags), Obj(&format),
                      Obj(&arglist), End()) != TCL_OK)
        return TCL_ERROR;
    InsertList list(arglist, format);
    int n;
    Tcl_Obj **elems;
    if (list.Get(call.interp, &n, &elems) != TCL_OK)
        return TCL_ERROR;
    const WCHAR *text = (const WCHAR *)Tcl_GetUnicode(format);
    DWORD f = ((DWORD)flags & 0x06FF) | FORMAT_MESSAGE_ARGUMENT_ARRAY;
    return MorvelFormatMessage(call.interp, f, text, 0, 0, n, elems);
}

static const MorvelCase call_cases[] = {
    {1, GetCurrentProcessCase, "-> pseudo-handle as \"HANDLE\""},
    {39, GetTickCountCase, "-> milliseconds since start, as a signed 32-bit integer"},
    {40, GetSystemTimeAsFileTimeCase, "-> 64-bit integer (100-nanosecond units since 1601)"},
    {74, MorvelIdCase, "-> the next value of the process-wide unique id counter"},
    {10073, FormatMessageFromModuleCase, "flags, module handle, message ID, language ID, inserts (list) -> the formatted message"},
    {10074, FormatMessageFromStringCase, "flags, format string, inserts (list) -> the formatted message"},
    {10081, Win32ErrorCase, "Windows error code ?message? -> raises that Windows error"},
    {10131, SetNetEnumBufSizeCase, "optional size int -> the preferred buffer size now in force"},
};
static MorvelCaseTable call_table(MORVEL_CALL, call_cases);

/* ---- morvel::CallU ----------------------------------------------------- */

/* UuidCreate local-only: a new UUID. A local-only UUID (status 1824) is
 * accepted when LOCAL-ONLY is non-zero; any other failure reports its
 * status. */
static int UuidCreateCase(MorvelCall &call, MorvelResult &result)
{
    RPC_STATUS status = UuidCreate(&result.payload.as_uuid);
    if (status == RPC_S_OK || (status == RPC_S_UUID_LOCAL_ONLY && call.num != 0)) {
        result.kind = RK_UUID_TEXT;
    } else {
        SetLastError((DWORD)status);
        result.kind = RK_LAST_ERROR;
    }
    return MORVEL_RESULT_RECORD;
}

/* Morvel_MapWindowsErrorToString code: the message for a Windows error. */
static int MapWindowsErrorToStringCase(MorvelCall &call, MorvelResult &result)
{
    result.kind = RK_TCL_OBJ;
    result.payload.as_obj = WindowsErrorMessage((DWORD)call.num);
    return MORVEL_RESULT_RECORD;
}

/* GetLocaleInfo lcid type: the locale text, or with LOCALE_RETURN_NUMBER
 * in TYPE the number. */
static int GetLocaleInfoCase(MorvelCall &call, MorvelResult &result)
{
    enum { BUFFER_CHARS = 261 };
    WCHAR *buf = (WCHAR *)MemLifoAlloc(call.Scratch(), BUFFER_CHARS * sizeof(WCHAR), nullptr);
    int n = GetLocaleInfoW((LCID)call.num, (LCTYPE)call.num2, buf, BUFFER_CHARS);
    if (n == 0) {
        result.kind = RK_LAST_ERROR;
    } else if ((DWORD)call.num2 & LOCALE_RETURN_NUMBER) {
        result.kind = RK_INT32;
        result.payload.as_int = *(const int *)buf;
    } else {
        result.kind = RK_WIDE_TEXT;
        result.payload.as_ptr = buf;
        result.payload.length = n - 1;
    }
    return MORVEL_RESULT_RECORD;
}

static const MorvelCase callu_cases[] = {
    {21, UuidCreateCase, "local-only allowed (0 or 1) -> UUID string, or the Windows error"},
    {34, MapWindowsErrorToStringCase, "Windows error code -> its message"},
    {1006, GetLocaleInfoCase, "locale int, information type int -> the string; with LOCALE_RETURN_NUMBER (0x20000000) in the type, the number"},
};
static MorvelCaseTable callu_table(MORVEL_CALLU, callu_cases);

/* ---- morvel::CallS ----------------------------------------------------- */

/* Morvel_AppendLog message: appends to morvel::log_messages. */
static int AppendLogCase(MorvelCall &call, MorvelResult &result)
{
    AppendToLog(call.interp, call.str);
    result.kind = RK_NOTHING;
    return MORVEL_RESULT_RECORD;
}

static const MorvelCase calls_cases[] = {
    {11, AppendLogCase, "message -> empty; the message is added to morvel::log_messages"},
};
static MorvelCaseTable calls_table(MORVEL_CALLS, calls_cases);

/* ---- morvel::CallH ----------------------------------------------------- */

static int ResumeThreadCase(MorvelCall &call, MorvelResult &result)
{
    result.kind = RK_INT_UNLESS_MINUS1;
    result.payload.as_int = (int)ResumeThread(call.handle);
    return MORVEL_RESULT_RECORD;
}

static int CloseHandleCase(MorvelCall &call, MorvelResult &result)
{
    result.kind = RK_OK_UNLESS_FALSE;
    result.payload.as_int = CloseHandle(call.handle);
    return MORVEL_RESULT_RECORD;
}

static int WaitForSingleObjectCase(MorvelCall &call, MorvelResult &result)
{
    DWORD status = WaitForSingleObject(call.handle, (DWORD)call.num);
    if (status == WAIT_FAILED) {
        result.kind = RK_LAST_ERROR;
    } else {
        result.kind = RK_INT32;
        result.payload.as_int = (int)status;
    }
    return MORVEL_RESULT_RECORD;
}

/* Reads a time word of SetFileTime: empty means none (*TIME NULL), else a
 * 64-bit FILETIME value stored in STORAGE. */
static int FileTimeWord(Tcl_Interp *interp, Tcl_Obj *obj, FILETIME *storage, FILETIME **time)
{
    int len;
    Tcl_GetStringFromObj(obj, &len);
    if (len == 0) {
        *time = nullptr;
        return TCL_OK;
    }
    Tcl_WideInt value;
    if (Tcl_GetWideIntFromObj(interp, obj, &value) != TCL_OK)
        return TCL_ERROR;
    storage->dwLowDateTime = (DWORD)(ULONGLONG)value;
    storage->dwHighDateTime = (DWORD)((ULONGLONG)value >> 32);
    *time = storage;
    return TCL_OK;
}

/* SetFileTime handle creation access write */
static int SetFileTimeCase(MorvelCall &call, MorvelResult &result)
{
    Tcl_Obj *words[3];
    if (MorvelGetArgs(call.interp, call.argc, call.argv, Obj(&words[0]), Obj(&words[1]),
                      Obj(&words[2]), End()) != TCL_OK)
        return TCL_ERROR;
    FILETIME storage[3];
    FILETIME *times[3];
    for (int i = 0; i < 3; ++i) {
        if (FileTimeWord(call.interp, words[i], &storage[i], &times[i]) != TCL_OK)
            return TCL_ERROR;
    }
    result.kind = RK_OK_UNLESS_FALSE;
    result.payload.as_int = SetFileTime(call.handle, times[0], times[1], times[2]);
    return MORVEL_RESULT_RECORD;
}

static const MorvelCase callh_cases[] = {
    {19, ResumeThreadCase, "thread handle -> previous suspend count"},
    {43, CloseHandleCase, "handle -> empty, or the Windows error"},
    {1017, WaitForSingleObjectCase, "handle, milliseconds -> integer (the wait result); WAIT_FAILED gives the Windows error"},
    {10001, SetFileTimeCase, "handle, creation, last access, last write (these four; an empty word means NULL, otherwise a 64-bit integer) -> empty, or the Windows error"},
};
static MorvelCaseTable callh_table(MORVEL_CALLH, callh_cases);
